#pragma once
// The steps a list of strings takes the same way whatever its character
// type, for TStrings and the wide string list alike. TList offers GetCount,
// Get, Put, Insert, Add, GetObject, PutObject, Delete, InsertObject,
// CompareStrings and BeginUpdate/EndUpdate.

#include "platform/rtl/types.h"

namespace rtl {

// Runs Body between the list's BeginUpdate and EndUpdate, whatever it throws.
template <class TList, class TBody>
void Updating(TList& List, TBody Body) {
  List.BeginUpdate();
  try {
    Body();
  } catch (...) {
    List.EndUpdate();
    throw;
  }
  List.EndUpdate();
}

// Adds S at the end; answers its index.
template <class TList, class TString>
Integer AddItem(TList& List, const TString& S) {
  const Integer index = List.GetCount();
  List.Insert(index, S);
  return index;
}

template <class TList, class TString>
Integer AddItemObject(TList& List, const TString& S, void* AObject) {
  const Integer index = List.Add(S);
  List.PutObject(index, AObject);
  return index;
}

template <class TList>
void ExchangeItems(TList& List, Integer Index1, Integer Index2) {
  Updating(List, [&] {
    const auto s = List.Get(Index1);
    void* obj = List.GetObject(Index1);
    List.Put(Index1, List.Get(Index2));
    List.PutObject(Index1, List.GetObject(Index2));
    List.Put(Index2, s);
    List.PutObject(Index2, obj);
  });
}

// REQUIRES: both indexes name items (checked first, so that a bad one loses
// no line).
template <class TList>
void MoveItem(TList& List, Integer CurIndex, Integer NewIndex) {
  Updating(List, [&] {
    const auto s = List.Get(CurIndex);
    void* obj = List.GetObject(CurIndex);
    List.Delete(CurIndex);
    List.InsertObject(NewIndex, s, obj);
  });
}

template <class TList, class TView>
Integer IndexOfItem(const TList& List, TView S) {
  for (Integer i = 0; i < List.GetCount(); ++i)
    if (List.CompareStrings(List.Get(i), S) == 0) return i;
  return -1;
}

// The first item whose name (the text before Separator) is Name.
template <class TList, class TView>
Integer IndexOfItemName(const TList& List, TView Name, typename TView::value_type Separator) {
  for (Integer i = 0; i < List.GetCount(); ++i) {
    const auto s = List.Get(i);
    const auto p = s.find(Separator);
    if (p != decltype(s)::npos && List.CompareStrings(TView(s).substr(0, p), Name) == 0) return i;
  }
  return -1;
}

template <class TList>
Integer IndexOfItemObject(const TList& List, void* AObject) {
  for (Integer i = 0; i < List.GetCount(); ++i)
    if (List.GetObject(i) == AObject) return i;
  return -1;
}

}  // namespace rtl

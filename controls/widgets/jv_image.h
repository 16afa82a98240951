#pragma once
// `TJvImage`: a picture control that shows a different picture for each
// mouse state: the default picture, one while the mouse is over it, one
// while the button is down, and two that alternate with clicks.
//
// A state is taken only when its picture holds a graphic wider than 0, so
// a control without state pictures stays in stDefault whatever the mouse
// does; OnStateChanged fires on every attempt. Clicks count 1, 2, 3 ...:
// the first shows PicClicked1, the second PicClicked2, the third returns
// to the default; a click picture that is missing sends the count back to
// 0 at once, so with PicClicked1 alone clicks alternate between it and the
// default picture.
//
// UI thread only.

#include <memory>

#include "controls/base/jv_ex_controls.h"

VELTO_ENUM(TPicState, uint8_t, stDefault, stEntered, stClicked1, stClicked2, stDown)

// The state pictures of a TJvImage; each is held as a copy, and any change
// is reported through OnChange.
class TJvPictures : public TPersistent {
  VELTO_CLASS(TJvPictures, TPersistent)
 public:
  TJvPictures();
  ~TJvPictures() override;
  TPicture* GetPicEnter() const { return FPics[0].get(); }
  void SetPicEnter(TPicture* V) { FPics[0]->Assign(V); }
  TPicture* GetPicClicked1() const { return FPics[1].get(); }
  void SetPicClicked1(TPicture* V) { FPics[1]->Assign(V); }
  TPicture* GetPicClicked2() const { return FPics[2].get(); }
  void SetPicClicked2(TPicture* V) { FPics[2]->Assign(V); }
  TPicture* GetPicDown() const { return FPics[3].get(); }
  void SetPicDown(TPicture* V) { FPics[3]->Assign(V); }
  // Whether any of the four holds a graphic.
  bool AnySet() const;
  void Assign(TPersistent* Source) override;
  TNotifyEvent OnChange;

  static void DescribeClass(TClassBuilder<TJvPictures>& c);

 private:
  void PictureChanged(TObject*);
  std::unique_ptr<TPicture> FPics[4];
};

class TJvImage : public TJvExImage {
  VELTO_CLASS(TJvImage, TJvExImage)
 public:
  explicit TJvImage(TComponent* AOwner);
  ~TJvImage() override;

  // The default state's picture (the displayed one is the state's).
  TPicture* GetPicture() const { return FPicture.get(); }
  void SetPicture(TPicture* Value);
  TJvPictures* GetPictures() const { return FPictures.get(); }
  void SetPictures(TJvPictures* Value) { FPictures->Assign(Value); }
  TPicState GetState() const { return FState; }
  void SetState(TPicState Value);
  Integer GetClickCount() const { return FClicks; }
  TNotifyEvent OnStateChanged;

  void Click() override;
  bool HitTest(Integer X, Integer Y) override;
  void MouseEnter(TControl* AControl) override;
  void MouseLeave(TControl* AControl) override;

  static void DescribeClass(TClassBuilder<TJvImage>& c);

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;

 private:
  TPicture* StatePicture(TPicState S) const;
  void ClickCycle();
  void PicturesChanged(TObject*);
  std::unique_ptr<TPicture> FPicture;
  std::unique_ptr<TJvPictures> FPictures;
  TPicState FState = stDefault;
  Integer FClicks = 0;
};

// Registers the image control's classes for form resources.
void RegisterJvImageClasses();

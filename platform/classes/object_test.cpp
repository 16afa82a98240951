/*
 * Checks the object core and delegates: class records, message dispatch, the order of destruction,
 * and delegate equality and signature checks. Three nested control classes write their handler,
 * hook and destructor calls to the shared trail, which tests compare with the expected order.
 * Destructors of stack objects also write there, so each test that reads trail clears it first.
 */
#include "platform/classes/object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/classes/class_builder.h"
#include "platform/classes/delegate.h"

namespace {

std::vector<std::string> trail;

class TBaseCtl : public TObject {
  VELTO_CLASS(TBaseCtl, TObject)
 public:
  void WMSize(TMessage& m) {
    trail.push_back("base size");
    m.Result = 1;
  }
  void WMPaint(TMessage&) { trail.push_back("base paint"); }
  // Writes a result no handler sets, so a test can tell that dispatch ended here.
  void DefaultHandler(TMessage& m) override {
    trail.push_back("default " + std::to_string(m.Msg));
    m.Result = 99;
  }
  void BeforeDestruction() override { trail.push_back("before " + ClassName()); }
  ~TBaseCtl() override { trail.push_back("~base"); }
  static void DescribeClass(TClassBuilder<TBaseCtl>& c) {
    c.Message(0x0005, &TBaseCtl::WMSize);
    c.Message(0x000F, &TBaseCtl::WMPaint);
  }
};

class TDerivedCtl : public TBaseCtl {
  VELTO_CLASS(TDerivedCtl, TBaseCtl)
 public:
  std::vector<int> data{1, 2, 3};
  void WMSize(TMessage& m) {
    trail.push_back("derived size");
    // Passing StaticClass() rather than ClassType() makes the search start above this class even
    // when the object is a TLeafCtl; ClassType() would lead back to this handler and recurse
    // without end.
    InheritedDispatch(StaticClass(), m);  // the inherited handling
    m.Result += 10;
  }
  void CMUnhandledByBase(TMessage& m) {
    trail.push_back("derived cm");
    InheritedDispatch(StaticClass(), m);
  }
  void BeforeDestruction() override {
    // Runs while the derived members still exist.
    trail.push_back("before derived, data " + std::to_string(data.size()));
    // ClassName() goes through the virtual ClassType(), so the base hook still logs TDerivedCtl.
    TBaseCtl::BeforeDestruction();
  }
  ~TDerivedCtl() override { trail.push_back("~derived"); }
  static void DescribeClass(TClassBuilder<TDerivedCtl>& c) {
    c.Message(0x0005, &TDerivedCtl::WMSize);
    c.Message(0xB013, &TDerivedCtl::CMUnhandledByBase);
  }
};

// Adds no handlers, so dispatch on it has to climb to an ancestor.
class TLeafCtl : public TDerivedCtl {
  VELTO_CLASS(TLeafCtl, TDerivedCtl)
};

TEST(ObjectCore, ClassRecordsNameParentsAndInheritance) {
  TLeafCtl leaf;
  EXPECT_EQ(leaf.ClassName(), "TLeafCtl");
  EXPECT_EQ(leaf.ClassParent(), TDerivedCtl::StaticClass());
  EXPECT_TRUE(leaf.InheritsFrom(TBaseCtl::StaticClass()));
  EXPECT_TRUE(leaf.InheritsFrom(TObject::StaticClass()));
  EXPECT_FALSE(TBaseCtl().InheritsFrom(TDerivedCtl::StaticClass()));
  EXPECT_TRUE(leaf.ClassNameIs("tleafctl"));
  TObject* asRoot = &leaf;
  EXPECT_EQ(asRoot->ClassType(), TLeafCtl::StaticClass());
  EXPECT_EQ(TObject::StaticClass()->Parent, nullptr);
}

TEST(ObjectCore, DispatchFindsMostDerivedHandlerAndInheritedChain) {
  TLeafCtl leaf;
  trail.clear();
  TMessage size{0x0005, 0, 0, 0};
  leaf.Dispatch(size);
  EXPECT_EQ(trail, (std::vector<std::string>{"derived size", "base size"}));
  // The base handler sets 1, then the derived one adds 10.
  EXPECT_EQ(size.Result, 11);

  trail.clear();
  TMessage paint{0x000F, 0, 0, 0};
  leaf.Dispatch(paint);  // only the base has a handler
  EXPECT_EQ(trail, (std::vector<std::string>{"base paint"}));

  trail.clear();
  TMessage cm{0xB013, 0, 0, 0};
  leaf.Dispatch(cm);  // inherited handling of a message no ancestor handles
  // 0xB013 is 45075; the inherited search finds no handler in TBaseCtl or TObject and falls to
  // DefaultHandler.
  EXPECT_EQ(trail, (std::vector<std::string>{"derived cm", "default 45075"}));
  EXPECT_EQ(cm.Result, 99);
}

TEST(ObjectCore, MessagesZeroAndFromC000GoStraightToDefaultHandler) {
  TLeafCtl leaf;
  // 0xC000 is the first number past the table range 1 to 0xBFFF.
  for (Cardinal msg : {0u, 0xC000u, 0xC123u}) {
    trail.clear();
    TMessage m{msg, 0, 0, 0};
    leaf.Dispatch(m);
    EXPECT_EQ(trail, (std::vector<std::string>{"default " + std::to_string(msg)})) << msg;
  }
}

TEST(ObjectCore, DeleteRunsBeforeDestructionOnWholeObjectThenDestructors) {
  trail.clear();
  // The static type is TBaseCtl, so this also shows that delete through a base pointer destroys
  // the derived part.
  TBaseCtl* p = new TDerivedCtl;
  delete p;
  EXPECT_EQ(trail, (std::vector<std::string>{"before derived, data 3", "before TDerivedCtl",
                                             "~derived", "~base"}));
  trail.clear();
  TDerivedCtl* q = nullptr;
  FreeAndNil(q);  // nil is allowed
  EXPECT_TRUE(trail.empty());
}

class TTarget : public TObject {
  VELTO_CLASS(TTarget, TObject)
 public:
  int clicks = 0;
  void Click(TObject*) { ++clicks; }
  void Other(TObject*) { clicks += 100; }
  int Sum(int a, int b) { return a + b + clicks; }
};

TEST(Delegates, CompareByObjectAndMethod) {
  TTarget a, b;
  TNotifyEvent e1(&a, &TTarget::Click), e2(&a, &TTarget::Click);
  EXPECT_TRUE(e1 == e2);
  EXPECT_FALSE(e1 == TNotifyEvent(&b, &TTarget::Click));
  EXPECT_FALSE(e1 == TNotifyEvent(&a, &TTarget::Other));
  EXPECT_TRUE(TNotifyEvent() == TNotifyEvent(nullptr));
  EXPECT_FALSE(static_cast<bool>(TNotifyEvent()));
  e1(nullptr);
  e2(nullptr);
  EXPECT_EQ(a.clicks, 2);
  EXPECT_EQ(e1.Object(), &a);

  TDelegate<int(int, int)> sum(&a, &TTarget::Sum);
  // 3 + 4 plus the 2 clicks counted above.
  EXPECT_EQ(sum(3, 4), 9);
}

TEST(Delegates, LambdasEqualOnlyTheirCopies) {
  int n = 0;
  TNotifyEvent l1([&n](TObject*) { ++n; });
  TNotifyEvent copy = l1;
  // Same text as l1, but each lambda expression has its own type, and the delegate is built
  // separately.
  TNotifyEvent l2([&n](TObject*) { ++n; });
  EXPECT_TRUE(l1 == copy);
  EXPECT_FALSE(l1 == l2);
  copy(nullptr);
  EXPECT_EQ(n, 1);
}

TEST(Delegates, TypedViewOfMethodChecksSignature) {
  TTarget a;
  TMethod m = TNotifyEvent(&a, &TTarget::Click);
  EXPECT_TRUE(TNotifyEvent::FromMethod(m) == TNotifyEvent(&a, &TTarget::Click));
  // m carries the TNotifyEvent signature, so viewing it as int(int, int) must raise instead of
  // calling with wrong arguments.
  EXPECT_THROW((TDelegate<int(int, int)>::FromMethod(m)), EInvalidCast);
  EXPECT_THROW(TNotifyEvent()(nullptr), EInvalidOperation);
}

}  // namespace

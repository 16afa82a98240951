/*
 * Checks how components own, name, notify and free one another, and how published fields follow
 * component names. A watcher subclass appends an entry to a shared log when it hears of an
 * insertion or removal and when it is destroyed, so the notification tests compare exact sequences
 * and not just end states. Those tests clear the log at the start and again after building their
 * tree, which leaves just the entries of the step being checked.
 */
#include "platform/classes/component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/classes/global_components.h"

namespace {

std::vector<std::string> events;

// Records what it hears; holds a reference to a watched component.
class TWatcher : public TComponent {
  VELTO_CLASS(TWatcher, TComponent)
 public:
  using TComponent::TComponent;
  // Notification sets this back to null when the watched component goes, so a null after a delete
  // proves that the news arrived.
  TComponent* Watched = nullptr;
  void Watch(TComponent* c) {
    Watched = c;
    // Subscribing lets the watcher hear of c's removal even when the two share no owner.
    if (c) c->FreeNotification(this);
  }
  void Notification(TComponent* AComponent, TOperation Operation) override {
    // A component announces its insertion while it is being constructed, before SetName has run,
    // so insert entries end in a bare plus sign: "Form +" and not "Form +B".
    events.push_back(GetName() + (Operation == opInsert ? " +" : " -") + AComponent->GetName());
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == Watched) Watched = nullptr;
  }
  // The base destructor has not run yet at this point, so the name can still be read.
  ~TWatcher() override { events.push_back("~" + GetName()); }
};

// The owner frees the result; with a null owner the test has to delete it.
TWatcher* Make(TComponent* owner, const std::string& name) {
  auto* w = new TWatcher(owner);
  w->SetName(name);
  return w;
}

TEST(Component, OwnerListNamesAndFind) {
  TComponent form(nullptr);
  form.SetName("Form1");
  auto* a = new TComponent(&form);
  auto* b = new TComponent(&form);
  a->SetName("Button1");
  b->SetName("Label1");
  EXPECT_EQ(form.GetComponentCount(), 2);
  EXPECT_EQ(form.GetComponent(1), b);
  EXPECT_EQ(b->GetComponentIndex(), 1);
  EXPECT_EQ(b->GetOwner(), &form);
  EXPECT_EQ(form.FindComponent("button1"), a);
  EXPECT_EQ(form.FindComponent("Nothing"), nullptr);
  EXPECT_THROW(form.GetComponent(2), EListError);

  struct Case {
    const char* name;
    const char* error;
  };
  // LABEL1 clashes with Label1 because names are compared without regard to case; the other two
  // break the rules for identifiers.
  for (const Case& c : {Case{"LABEL1", "A component named LABEL1 already exists"},
                        Case{"1abc", "'1abc' is not a valid component name"},
                        Case{"a b", "'a b' is not a valid component name"}}) {
    try {
      a->SetName(c.name);
      // Reached only if SetName accepted a name that it should have refused.
      ADD_FAILURE() << c.name;
    } catch (const EComponentError& e) {
      EXPECT_EQ(e.Message, c.error);
    }
  }
  // The refused names must leave the old one in place.
  EXPECT_EQ(a->GetName(), "Button1");
  a->SetName("BUTTON1");  // a case change of its own name is fine
  a->SetName("");         // unnamed is fine
  EXPECT_EQ(form.FindComponent("Button1"), nullptr);
}

TEST(Component, OwnerFreesOwnedInReverseOrderAfterNotifyingSubscribers) {
  events.clear();
  TWatcher outsider(nullptr);
  outsider.SetName("Outsider");
  auto* form = Make(nullptr, "Form");
  auto* first = Make(form, "First");
  Make(form, "Second");
  auto* third = Make(form, "Third");
  outsider.Watch(form);
  // First watches a sibling that is freed before it, so it is still alive to hear the news.
  first->Watch(third);
  events.clear();

  delete form;
  EXPECT_EQ(outsider.Watched, nullptr);
  // The subscriber hears first; then the owned components go last-created
  // first, and First hears about Third before it goes itself.
  EXPECT_EQ(events, (std::vector<std::string>{"Outsider -Form", "~Form", "First -Third", "~Third",
                                              "~Second", "~First"}));
}

TEST(Component, FreeingOneComponentTellsOwnerTreeAndSubscribers) {
  events.clear();
  TWatcher form(nullptr);
  form.SetName("Form");
  auto* grid = Make(&form, "Grid");
  auto* source = Make(&form, "Source");
  TWatcher other(nullptr);
  other.SetName("Other");
  other.Watch(source);
  // Grid subscribes after Other, so it is told first. It is also owned by the form and hears the
  // removal a second time that way, hence two "Grid -Source" entries.
  grid->Watch(source);
  events.clear();

  delete source;
  EXPECT_EQ(grid->Watched, nullptr);
  EXPECT_EQ(other.Watched, nullptr);
  EXPECT_EQ(form.GetComponentCount(), 1);
  // Subscribers first (last subscribed first), then the owner and its
  // components (the going one too) hear the removal.
  EXPECT_EQ(events, (std::vector<std::string>{"Grid -Source", "Other -Source", "Form -Source",
                                              "Grid -Source", "Source -Source", "~Source"}));
}

TEST(Component, InsertNotifiesOwnerTreeAndRemoveFreeNotificationUnlinks) {
  events.clear();
  TWatcher form(nullptr);
  form.SetName("Form");
  auto* a = Make(&form, "A");
  events.clear();
  auto* b = new TWatcher(&form);
  // Just the owner and the components already there hear the insertion; the new one does not hear
  // its own.
  EXPECT_EQ(events, (std::vector<std::string>{"Form +", "A +"}));
  b->SetName("B");

  TWatcher outside(nullptr);
  outside.SetName("Out");
  outside.Watch(a);
  // This ends the subscription but leaves Watched as it was, so an unchanged pointer after the
  // delete shows that no news came.
  outside.RemoveFreeNotification(a);
  events.clear();
  delete a;
  EXPECT_EQ(outside.Watched, a);  // no longer told
  EXPECT_EQ(events, (std::vector<std::string>{"Form -A", "A -A", "B -A", "~A"}));
}

// Hears its owner's news only while it holds a link or owns components.
class TQuietWatcher : public TWatcher {
  VELTO_CLASS(TQuietWatcher, TWatcher)
 public:
  explicit TQuietWatcher(TComponent* AOwner) : TWatcher(AOwner) { HearOwnerNews(false); }
};

TEST(Component, OwnerNewsReachOnlyThoseThatHearIt) {
  events.clear();
  TWatcher form(nullptr);
  form.SetName("Form");
  auto* quiet = new TQuietWatcher(&form);
  quiet->SetName("Q");
  Make(&form, "A");
  events.clear();
  Make(&form, "B");  // a component being made hears nothing of itself
  EXPECT_EQ(events, (std::vector<std::string>{"Form +", "A +"}));

  // A free-notification link makes it hear, both ways round, until it goes.
  TWatcher outside(nullptr);
  outside.SetName("Out");
  // The first pass links Q to Out and the second links Out to Q; either direction must make Q hear
  // its owner's news.
  for (bool watching : {true, false}) {
    if (watching) quiet->Watch(&outside);
    else outside.Watch(quiet);
    events.clear();
    delete Make(&form, "C");
    EXPECT_EQ(events, (std::vector<std::string>{"Form +", "Q +", "A +", "B +", "Form -C", "Q -C", "A -C", "B -C", "C -C", "~C"}))
        << watching;
    // The same call ends the link whichever side made it, and Q falls silent again for D.
    quiet->RemoveFreeNotification(&outside);
    events.clear();
    delete Make(&form, "D");
    EXPECT_EQ(events, (std::vector<std::string>{"Form +", "A +", "B +", "Form -D", "A -D", "B -D", "D -D", "~D"})) << watching;
  }

  // So does an owned component, which hears it through it.
  Make(quiet, "Child");
  events.clear();
  Make(&form, "E");
  EXPECT_EQ(events, (std::vector<std::string>{"Form +", "Q +", "Child +", "A +", "B +"}));
}

TEST(Component, DestroyingStateReachesOwnedComponentsBeforeTheyGo) {
  struct TProbe : TComponent {
    using TComponent::TComponent;
    // Points at a variable outside the probe, so the answer outlives it.
    bool* sawDestroying = nullptr;
    // The flag has to be set on the probe before its owner starts deleting it, or this stores
    // false.
    ~TProbe() override { *sawDestroying = InState(csDestroying); }
  };
  bool saw = false;
  auto* owner = new TComponent(nullptr);
  auto* probe = new TProbe(owner);
  probe->sawDestroying = &saw;
  EXPECT_FALSE(probe->InState(csDestroying));
  delete owner;
  EXPECT_TRUE(saw);
}

class TFormWithFields : public TComponent {
  VELTO_CLASS(TFormWithFields, TComponent)
 public:
  using TComponent::TComponent;
  TComponent* Button1 = nullptr;
  static void DescribeClass(TClassBuilder<TFormWithFields>& c) {
    c.Field("Button1", &TFormWithFields::Button1);
  }
};

TEST(Component, PublishedFieldFollowsComponentOfThatName) {
  TFormWithFields form(nullptr);
  auto* c = new TComponent(&form);
  EXPECT_EQ(form.Button1, nullptr);
  c->SetName("Button1");
  EXPECT_EQ(form.Button1, c);
  c->SetName("Button2");
  EXPECT_EQ(form.Button1, nullptr);
  // Fills the field again so that the delete below has something to clear.
  c->SetName("Button1");
  delete c;
  EXPECT_EQ(form.Button1, nullptr);
}

TEST(Component, GlobalRootsLeaveTheListWhenDestroyed) {
  auto* root = new TComponent(nullptr);
  root->SetName("DataModule7");
  RegisterGlobalComponent(root);
  EXPECT_EQ(FindGlobalComponent("datamodule7"), root);
  // There is no unregister call here, so destruction itself must take the root off the list.
  delete root;
  EXPECT_EQ(FindGlobalComponent("DataModule7"), nullptr);
}

}  // namespace

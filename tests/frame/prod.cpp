// Product identification: the current record and the registry of elements.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <zrcore/zrcore.h>

namespace {

// Lists names in array order, which the registry tests compare. The cast relies on the array
// handing back the element pointers themselves.
std::vector<std::string> Names() {
  std::vector<std::string> names;
  Array* a = PROD_EltGetArray();
  for (int i = 0; i < ARRAY_GetLen(a); i++)
    names.push_back(reinterpret_cast<ProdElt*>(ARRAY_GetElt(a, i))->name);
  return names;
}

// Counts calls of Dialog, which is a plain function so that it can be stored in an element.
int dialogs = 0;
void Dialog() {
  dialogs++;
}

// Every test starts with the default product and an empty registry.
class ProdTest : public testing::Test {
 protected:
  void SetUp() override { PROD_Init(); }
  // PROD_Init comes first so that the setters restore the default record and not one a test made
  // current. The registry is emptied because it holds pointers to elements that were locals of the
  // finished test.
  void TearDown() override {
    PROD_Init();
    PROD_SetName("Zorvex Product");
    PROD_SetVersion("");
    PROD_SetLegalTag("");
    ARRAY_Reset(PROD_EltGetArray());
  }
};

// A death test's child starts afresh, so it sees what installation alone set up.
TEST(ProdInstallTest, InstallationAloneMakesTheDefaultCurrentAndAnEmptyRegistry) {
  // Runs in the child, where only the exit status carries the verdict back. The null tests precede
  // the calls that need the pointers.
  auto check = [] {
    const Array* registry = PROD_EltGetArray();
    bool ok = registry != nullptr && ARRAY_GetLen(registry) == 0 && PROD_Get() != nullptr &&
              std::string(PROD_GetName()) == "Zorvex Product" &&
              std::string(PROD_GetVersion()).empty() && std::string(PROD_GetLegalTag()).empty();
    std::exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(check(), testing::ExitedWithCode(0), "");
}

TEST_F(ProdTest, DefaultProductAfterInstallation) {
  EXPECT_STREQ(PROD_GetName(), "Zorvex Product");
  EXPECT_STREQ(PROD_GetVersion(), "");
  EXPECT_STREQ(PROD_GetLegalTag(), "");
  // Asserted, since the next line reads the array's length.
  ASSERT_NE(PROD_EltGetArray(), nullptr);
  EXPECT_EQ(ARRAY_GetLen(PROD_EltGetArray()), 0);
}

TEST_F(ProdTest, SettersChangeTheCurrentRecord) {
  // Keeps the default record's address, to show later that it is untouched while another is
  // current and that PROD_Init brings it back.
  ProdRec* dflt = PROD_Get();
  PROD_SetName("First");
  PROD_SetVersion("1.2");
  PROD_SetLegalTag("(c) someone");
  EXPECT_STREQ(dflt->name, "First");
  EXPECT_STREQ(dflt->version, "1.2");
  EXPECT_STREQ(dflt->legalTag, "(c) someone");

  // The initializer order is name, legal tag, version, as the getters below confirm. The record is
  // a local, so it must not stay current after the test.
  ProdRec other = {"Other", "tag", "9", 0, 0};
  PROD_Set(&other);
  EXPECT_EQ(PROD_Get(), &other);
  EXPECT_STREQ(PROD_GetName(), "Other");
  EXPECT_STREQ(PROD_GetLegalTag(), "tag");
  EXPECT_STREQ(PROD_GetVersion(), "9");
  const char* text = "Renamed";
  PROD_SetName(text);
  // Compares addresses, not characters: the record borrows the string, and the caller must keep it
  // alive.
  EXPECT_EQ(other.name, text);  // not copied
  EXPECT_STREQ(dflt->name, "First");
  PROD_Init();
  EXPECT_EQ(PROD_Get(), dflt);
}

TEST_F(ProdTest, RegistryIsKeyedByName) {
  ProdElt one{"one", 0, 0, 0, nullptr}, two{"two", 0, 0, 0, nullptr},
      three{"three", 0, 0, 0, nullptr};
  // A distinct element with a name already taken. Registering it changes nothing: the list keeps
  // three names and the lookup still yields the first element.
  ProdElt otherOne{"one", 0, 0, 0, nullptr};
  PROD_EltRegister(&one);
  PROD_EltRegister(&two);
  PROD_EltRegister(&three);
  PROD_EltRegister(&otherOne);
  EXPECT_EQ(Names(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(PROD_NameGetElt("one"), &one);
  EXPECT_EQ(PROD_NameGetElt("four"), nullptr);
  // Answers 1 although this very element was never stored, because only the name is compared.
  EXPECT_EQ(PROD_EltIsRegistered(&otherOne), 1);

  PROD_EltUnregister(&otherOne);  // removes the element of that name
  // The last element fills the gap: removing index 0 from one, two, three moves "three" there and
  // leaves three, two. Registration order is therefore not kept after a removal.
  EXPECT_EQ(Names(), (std::vector<std::string>{"three", "two"}));
  EXPECT_EQ(PROD_EltIsRegistered(&one), 0);
  PROD_EltUnregister(&one);  // none left: nothing happens
  EXPECT_EQ(Names(), (std::vector<std::string>{"three", "two"}));
}

TEST_F(ProdTest, DialogRunsOnlyWhenPresent) {
  ProdElt with{"with", 0, 0, 0, nullptr};
  // Only this element gets a callback; the other's stays null, and running its dialog must do
  // nothing.
  with.dialog = Dialog;
  ProdElt without{"without", 0, 0, 0, nullptr};
  dialogs = 0;
  PROD_EltDialog(&without);
  EXPECT_EQ(dialogs, 0);
  PROD_EltDialog(&with);
  EXPECT_EQ(dialogs, 1);
}

}  // namespace

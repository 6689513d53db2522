// manifest_text_test.cpp - a branded build's manifest, from the stub's own
#include "builder/manifest_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_util.h"

namespace {

std::string StubManifest() {
  const tvx_test::Bytes b = tvx_test::ReadFile(tvx_test::SourceDir() / "resources" / "torvanix-sfx.manifest");
  return std::string(b.begin(), b.end());
}

TEST(ManifestText, AssemblyNamesFromProductNames) {
  const struct {
    const char16_t* product;
    const char* name;
  } cases[] = {
      {u"Example Application", "Example.Application"},
      {u"  Acme  Setup 2.1 ", "Acme.Setup.2.1"},
      {u"Acme & Sons: Tool_x-64", "Acme.Sons.Tool_x-64"},
      {u"\uD55C\uAE00 Demo", "Demo"},
      {u"\uD55C\uAE00", "Setup"},
      {u"", "Setup"},
  };
  for (const auto& c : cases) EXPECT_EQ(ZemAssemblyName(c.product), c.name) << c.name;
}

TEST(ManifestText, IdentityDescriptionVersionAndLevelFollowTheBrand) {
  std::string m = StubManifest();
  ASSERT_NE(m.find("name=\"Torvanix.SFX\""), std::string::npos);
  std::string error;
  ASSERT_TRUE(ZemBrandManifest({{u"ProductName", u"Demo \uD55C\uAE00"},
                                {u"FileDescription", u"Demo <Setup> & \"more\""},
                                {u"FileVersion", u"1.2.3"}},
                               true, &m, &error))
      << error;
  EXPECT_NE(m.find("<assemblyIdentity type=\"win32\" name=\"Demo\" version=\"1.2.3.0\""), std::string::npos)
      << m;
  EXPECT_NE(m.find("<description>Demo &lt;Setup&gt; &amp; &quot;more&quot;</description>"),
            std::string::npos);
  EXPECT_NE(m.find("level=\"requireAdministrator\""), std::string::npos);
  EXPECT_EQ(m.find("Torvanix"), std::string::npos) << "nothing of the vendor is left";
  // The common controls' identity is not the program's: it stays.
  EXPECT_NE(m.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
  EXPECT_NE(m.find("supportedOS"), std::string::npos);

  // ProductName alone names the description too; a FileVersion that is no
  // number leaves the assembly version; no --admin leaves the level.
  m = StubManifest();
  ASSERT_TRUE(
      ZemBrandManifest({{u"ProductName", u"Acme \uD55C"}, {u"FileVersion", u"beta"}}, false, &m, &error));
  EXPECT_NE(m.find("name=\"Acme\" version=\"1.0.0.0\""), std::string::npos);
  EXPECT_NE(m.find("<description>Acme \xED\x95\x9C</description>"), std::string::npos);
  EXPECT_NE(m.find("level=\"asInvoker\""), std::string::npos);

  // Neither name: the identity stays.
  m = StubManifest();
  ASSERT_TRUE(ZemBrandManifest({{u"CompanyName", u"Acme"}}, false, &m, &error));
  EXPECT_EQ(m, StubManifest());

  // A manifest branded for --admin already has no asInvoker to change.
  m = StubManifest();
  ASSERT_TRUE(ZemBrandManifest({}, true, &m, &error));
  EXPECT_FALSE(ZemBrandManifest({}, true, &m, &error));
  EXPECT_EQ(error, "the stub's manifest has no execution level asInvoker to change");
}

}  // namespace

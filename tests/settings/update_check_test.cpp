/*
 * Tests the update check from its parts up to a whole run: parsing and ordering versions, building
 * the request, then handing RunUpdateCheck prepared replies and looking at what lands in the
 * record. The exchange is a function passed in, so the replies come from the test instead of a
 * network. An unusable reply and a throwing exchange must end alike, with checkFinished set and no
 * update published. Each run gets a local record, so no result carries over to the next.
 */
#include "settings/update_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlex {

TEST(UpdateCheckTest, VersionParsing) {
  struct Case {
    const char* text;
    bool parses;
    std::vector<std::uint32_t> numbers;
    const char* preRelease;
  };
  // A version has one to four numbers, each within 32 bits: 4294967295 still fits, 4294967296
  // fails. The first dash ends the numbers, so 1.0-a-b.c gives {1, 0} and a-b.c, and something
  // must follow that dash. Leading zeros are allowed: 011 is 11.
  const Case cases[] = {
      {"1.0", true, {1, 0}, ""},
      {"4294967295", true, {4294967295u}, ""},
      {"1.0.011", true, {1, 0, 11}, ""},
      {"1.2.3.4", true, {1, 2, 3, 4}, ""},
      {"2.0.0-rc1", true, {2, 0, 0}, "rc1"},
      {"1.0-a-b.c", true, {1, 0}, "a-b.c"},
      {"1..0", false, {}, ""},
      {"1.0.", false, {}, ""},
      {".1", false, {}, ""},
      {"v1.0.12", false, {}, ""},
      {"1.2.3.4.5", false, {}, ""},
      {"1.0-", false, {}, ""},
      {"1.0.4294967296", false, {}, ""},
      {"", false, {}, ""},
      {"-rc1", false, {}, ""},
      {"1.0 ", false, {}, ""},
      {"1.0.99999999999999999999", false, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Both outputs start with junk, so a success has to replace it: appending would give {7, 1, 0}
    // for 1.0, and an untouched preRelease would still be x.
    std::vector<std::uint32_t> numbers{7};
    std::string preRelease = "x";
    ASSERT_EQ(ParseVersion(c.text, numbers, preRelease), c.parses);
    // What a failed parse leaves in the outputs is not checked, so callers should not rely on it.
    if (!c.parses) continue;
    EXPECT_EQ(numbers, c.numbers);
    EXPECT_EQ(preRelease, c.preRelease);
  }
}

TEST(UpdateCheckTest, NewerVersions) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  const Case cases[] = {
      {"1.0.12", "1.0.11", true},
      {"1.1", "1.0.11", true},
      {"1.0.11.0", "1.0.11", false},
      {"1.0.011", "1.0.11", false},
      {"1.0.10", "1.0.11", false},
      {"1.0.11", "1.0.11", false},
      {"1.0.11-beta", "1.0.11", false},
      {"1.0.11", "1.0.11-beta", true},
      {"1.0.12-beta", "1.0.11", true},
      {"2.0.0-rc10", "2.0.0-rc9", true},
      {"2.0.0-rc9", "2.0.0-rc10", false},
      {"2.0.0-RC1", "2.0.0-rc1", false},
      {"2.0.0-rc1", "2.0.0-RC1", false},
      {"2.0.0-rc01", "2.0.0-rc1", false},
      {"2.0.0-rc1", "2.0.0-rc01", false},
      {"2.0.0-beta.1", "2.0.0-beta", true},
      {"2.0.0-beta", "2.0.0-beta.1", false},
      {"2.0.0-b", "2.0.0-a", true},
      {"1..0", "1.0.11", false},
      {"1.0.", "1.0.11", false},
      {"v1.0.12", "1.0.11", false},
      {"1.2.3.4.5", "1.0.11", false},
      {"1.0-", "1.0.11", false},
      {"1.0.4294967296", "1.0.11", false},
      {"4294967295", "1.0.11", true},
      {"1.0.12", "not a version", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.candidate) + " vs " + c.current);
    EXPECT_EQ(IsNewerVersion(c.candidate, c.current), c.newer);
  }
}

TEST(UpdateCheckTest, PreReleaseOrder) {
  // Runs of digits compare by value, so 01 equals 1, and rc10 ranks above rc9 although plain text
  // order would put it below.
  EXPECT_EQ(ComparePreRelease("rc01", "rc1"), 0);
  EXPECT_EQ(ComparePreRelease("RC1", "rc1"), 0);
  EXPECT_EQ(ComparePreRelease("rc10", "rc9"), 1);
  EXPECT_EQ(ComparePreRelease("beta", "beta.1"), -1);
  EXPECT_EQ(ComparePreRelease("a00", "a"), 1);       // an empty run after its zeros is still a run
  // The bytes must also compare as unsigned: 0xC3 is 195 against 101 for e, but as a signed char
  // it would be -61 and turn the result round.
  EXPECT_EQ(ComparePreRelease("\xC3\xA9", "e"), 1);  // bytes above 127 are not lower-cased
}

TEST(UpdateCheckTest, PlatformSuffixIsStrippedByItsOwnLength) {
  // Only the ending -Linux is cut; a pre-release in front of it stays, and so does the name of
  // another platform.
  EXPECT_EQ(StripPlatformSuffix("1.0.12-Linux"), "1.0.12");
  EXPECT_EQ(StripPlatformSuffix("1.0.12-beta-Linux"), "1.0.12-beta");
  EXPECT_EQ(StripPlatformSuffix("-Linux"), "-Linux");  // not longer than the suffix
  EXPECT_EQ(StripPlatformSuffix("1.0.12-Windows"), "1.0.12-Windows");
  EXPECT_EQ(StripPlatformSuffix("1.0.12"), "1.0.12");
}

TEST(UpdateCheckTest, RequestBodyBytes) {
  // Members come in alphabetical order without spaces, and an empty installation id is still sent
  // as a member.
  EXPECT_EQ(
      MakeVersionCheckRequest("", "1.0.11", "Linux", "Debian GNU/Linux 12 (bookworm) \xC3\xA9"),
      "{\"current_version\":\"1.0.11\",\"installation_id\":\"\",\"platform\":\"Linux\","
      "\"system_description\":\"Debian GNU/Linux 12 (bookworm) \xC3\xA9\"}");
  // Quotes and backslashes are escaped, invalid UTF-8 becomes U+FFFD instead of failing.
  EXPECT_EQ(MakeVersionCheckRequest("", "1.0.11", "Linux", "a\"b\\\xFF"),
            "{\"current_version\":\"1.0.11\",\"installation_id\":\"\",\"platform\":\"Linux\","
            "\"system_description\":\"a\\\"b\\\\\xEF\xBF\xBD\"}");
}

TEST(UpdateCheckTest, SystemDescription) {
  const std::string ascii300(300, 'a');
  struct Case {
    const char* what;
    std::string osRelease;
    std::string expected;
  };
  // PRETTY_NAME wins over NAME with VERSION_ID, and Linux is the fallback. The limit is 255 bytes:
  // 253 letters and a two-byte e-acute make exactly 255 and stay whole. With zz behind them the
  // text is 257 bytes, and the cut takes the e-acute away too, leaving 253. The literal with \x7F
  // is split because the C after it would otherwise be read as part of the hex escape.
  const Case cases[] = {
      {"pretty name",
       "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
       "(bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"name and version", "NAME=Fedora\nVERSION_ID=40\n", "Fedora 40"},
      {"name only", "NAME='Arch Linux'\n", "Arch Linux"},
      {"no file", "", "Linux"},
      {"blank", "PRETTY_NAME=\"  \t \"\n", "Linux"},
      {"control bytes removed",
       "PRETTY_NAME=\" A\tB\x7F"
       "C \"\n",
       "ABC"},
      {"invalid UTF-8 replaced", "PRETTY_NAME=\"X\xFFY\"\n", "X\xEF\xBF\xBDY"},
      {"300 ASCII cut to 255", "PRETTY_NAME=" + ascii300 + "\n", std::string(255, 'a')},
      {"254 ASCII then e-acute", "PRETTY_NAME=" + std::string(254, 'a') + "\xC3\xA9\n",
       std::string(254, 'a')},
      {"253 ASCII, e-acute, more", "PRETTY_NAME=" + std::string(253, 'a') + "\xC3\xA9zz\n",
       std::string(253, 'a')},
      {"252 ASCII, euro sign, more", "PRETTY_NAME=" + std::string(252, 'a') + "\xE2\x82\xACzz\n",
       std::string(252, 'a')},
      {"253 ASCII then e-acute fits", "PRETTY_NAME=" + std::string(253, 'a') + "\xC3\xA9\n",
       std::string(253, 'a') + "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SystemDescriptionFromOSRelease(c.osRelease), c.expected);
  }
  // The real text depends on the machine, so only its bounds are checked.
  const std::string own = BuildSystemDescription();
  EXPECT_FALSE(own.empty());
  EXPECT_LE(own.size(), kSystemDescriptionMaxBytes);
}

TEST(UpdateCheckTest, RepliesAndWhatIsPublished) {
  struct Case {
    const char* what;
    HttpsJsonReply reply;
    bool available;
    std::string latest;
  };
  // The prefix has 7 bytes and 57 more make 64, the longest id accepted here; the next row has one
  // letter more and is refused.
  const std::string id64 = "1.0.12-" + std::string(57, 'a');
  // A reply lists success, status, body and error text. Only success with status 200 counts: the
  // rows with 204, 500 or a false success carry a newer id and still publish nothing. A published
  // latestVersion is the id as received, platform suffix included.
  const Case cases[] = {
      {"newer with suffix",
       {true, 200, R"({"release_id":"1.0.12-Linux"})", ""},
       true,
       "1.0.12-Linux"},
      {"newer, other members", {true, 200, R"({"notes":[1],"release_id":"1.1"})", ""}, true, "1.1"},
      {"same version", {true, 200, R"({"release_id":"1.0.11-Linux"})", ""}, false, ""},
      {"older", {true, 200, R"({"release_id":"1.0.9"})", ""}, false, ""},
      {"not a version", {true, 200, R"({"release_id":"latest"})", ""}, false, ""},
      {"64 bytes", {true, 200, "{\"release_id\":\"" + id64 + "\"}", ""}, true, id64},
      {"65 bytes",
       {true, 200, "{\"release_id\":\"1.0.12-" + std::string(58, 'a') + "\"}", ""},
       false,
       ""},
      {"empty id", {true, 200, R"({"release_id":""})", ""}, false, ""},
      {"numeric id", {true, 200, R"({"release_id":2})", ""}, false, ""},
      {"array root", {true, 200, R"([{"release_id":"1.0.12"}])", ""}, false, ""},
      {"not JSON", {true, 200, "<html>", ""}, false, ""},
      {"status 204", {true, 204, R"({"release_id":"1.0.12"})", ""}, false, ""},
      {"status 500", {true, 500, R"({"release_id":"1.0.12"})", ""}, false, ""},
      {"redirect", {true, 302, "", ""}, false, ""},
      {"not ok", {false, 200, R"({"release_id":"1.0.12"})", "response too large"}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateCheckRecord record;
    std::string endpoint;
    std::string body;
    // The captured strings are read right after the call, so the exchange has to be over when
    // RunUpdateCheck returns.
    RunUpdateCheck(record, "", "1.0.11", [&](const std::string& e, const std::string& b) {
      endpoint = e;
      body = b;
      return c.reply;
    });
    // Finished does not mean an update was found: the flag is set for refused replies too, so a
    // waiter is not left hanging.
    EXPECT_TRUE(record.checkFinished.load());
    EXPECT_EQ(record.updateAvailable, c.available);
    EXPECT_EQ(record.latestVersion, c.latest);
    EXPECT_EQ(endpoint, "version_check");
    EXPECT_EQ(body, MakeVersionCheckRequest("", "1.0.11", "Linux", BuildSystemDescription()));
  }
}

TEST(UpdateCheckTest, ThrowingExchangeMeansNoUpdate) {
  UpdateCheckRecord record;
  // The lambda names its return type because a body that only throws would deduce void, which does
  // not convert to a reply.
  RunUpdateCheck(record, "", "1.0.11",
                 [](const std::string&, const std::string&) -> HttpsJsonReply {
                   // RunUpdateCheck has to catch this itself: an exception that leaves a
                   // std::thread function ends the whole process.
                   throw std::runtime_error("boom");
                 });
  EXPECT_TRUE(record.checkFinished.load());
  EXPECT_FALSE(record.updateAvailable);
}

TEST(UpdateCheckTest, NoServiceHostSendsNothingAndFinishesAtOnce) {
  UpdateCheckRecord record;
  // Only the version is filled in; the service host keeps its default, which is the case under
  // test.
  UpdateCheckSettings settings;
  settings.currentVersion = "1.0.11";
  EXPECT_TRUE(StartUpdateCheckOnce(record, "", settings));
  // Checked without waiting, which works because the flag is already set when the start call
  // returns.
  EXPECT_TRUE(record.checkFinished.load());
  EXPECT_FALSE(record.updateAvailable);
  // checkThread is looked at under threadMutex; not being joinable shows that no thread was left
  // to join.
  std::lock_guard<std::mutex> lock(record.threadMutex);
  EXPECT_FALSE(record.checkThread.joinable());
}

}  // namespace vorlex

// The keygen and record commands, checked with the openssl command where it can judge.
#include "support/TempDirectory.hpp"
#include "support/TestKeys.hpp"

#include "cli/CliSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sys/stat.h>

namespace vexaqr {
namespace {

using test::CliRun;
using test::runShell;

// `command` with its standard error dropped.
CliRun run(const std::string& command) {
    return runShell(command + " 2>/dev/null");
}

const std::string kCli = VEXAQR_CLI_PATH;

TEST(RecordCommandTest, KeygenWritesKeysTheOpensslCommandReads) {
    test::TempDirectory dir;
    const std::string prefix = (dir.path() / "k").string();
    ASSERT_EQ(run(kCli + " keygen --bits 1024 --out " + prefix).exitCode, 0);
    EXPECT_EQ(test::readTextFile(prefix + ".pub.pem").rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);
    EXPECT_EQ(test::readTextFile(prefix + ".key.pem").rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
    const CliRun text = run("openssl pkey -in " + prefix + ".key.pem -noout -text");
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("1024 bit"), std::string::npos);
    EXPECT_EQ(run("openssl pkey -pubin -in " + prefix + ".pub.pem -noout").exitCode, 0);
    struct stat info {};
    ::stat((prefix + ".key.pem").c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(run(kCli + " keygen --bits 4096 --out " + prefix).exitCode, 0);
}

TEST(RecordCommandTest, SealedSignedRecordVerifiesWithOpensslAndInspectShowsEveryProperty) {
    test::TempDirectory dir;
    const auto path = [&](const char* name) { return (dir.path() / name).string(); };
    std::ofstream(path("content")) << "{\"hello\":\"world\"}";
    ASSERT_EQ(run(kCli + " record seal --type signed --colored --content " + path("content") +
                  " --content-type json-zip --issuer 00010203-0405-0607-0809-0a0b0c0d0e0f --time 10000 --partner-key " +
                  test::keyPath("partner2048.key.pem") + " --out " + path("record"))
                  .exitCode,
              0);
    // Cut the record apart with dd and let openssl judge the signature over time stamp and content.
    ASSERT_EQ(run("dd if=" + path("record") + " of=" + path("sig") + " bs=1 skip=19 count=256 status=none").exitCode,
              0);
    ASSERT_EQ(run("dd if=" + path("record") + " of=" + path("signed") + " bs=1 skip=275 status=none").exitCode, 0);
    EXPECT_EQ(run("openssl dgst -sha256 -verify " + test::keyPath("partner2048.pub.pem") + " -signature " +
                  path("sig") + " " + path("signed"))
                  .exitCode,
              0);

    const CliRun inspected = run(kCli + " record inspect " + path("record") + " --json --partner-pub " +
                                 test::keyPath("partner2048.pub.pem"));
    EXPECT_EQ(inspected.exitCode, 0);
    const auto json = nlohmann::json::parse(inspected.out, nullptr, false);
    ASSERT_FALSE(json.is_discarded());
    for (const char* member : {"rawBase64String", "rawData", "presentableData", "contentType", "vxaType",
                               "cipherMethod", "issuerId", "issuerBytes", "signature", "aesKey", "unixTimeStamp",
                               "date", "actualVxaData", "isValid", "verificationStatus"})
        EXPECT_TRUE(json.contains(member)) << member;
    EXPECT_EQ(json["vxaType"], "SIGNED_COLORED");
    EXPECT_EQ(json["contentType"], "JSON_ZIP");
    EXPECT_EQ(json["issuerId"], "00010203-0405-0607-0809-0A0B0C0D0E0F");
    EXPECT_EQ(json["date"], "1970-01-01T02:46:40Z");
    EXPECT_EQ(json["isValid"], true);
}

TEST(RecordCommandTest, SecuredRecordOpensOnlyWithTheAppKey) {
    test::TempDirectory dir;
    const auto path = [&](const char* name) { return (dir.path() / name).string(); };
    std::ofstream(path("content")) << "secret";
    ASSERT_EQ(run(kCli + " record seal --type secured --content " + path("content") + " --partner-key " +
                  test::keyPath("partner1024.key.pem") + " --app-pub " + test::keyPath("app1024.pub.pem") + " --out " +
                  path("record"))
                  .exitCode,
              0);
    const std::string inspect = kCli + " record inspect " + path("record") + " --partner-pub " +
                                test::keyPath("partner1024.pub.pem") + " --content-out " + path("plain");
    const CliRun withoutKey = run(inspect);
    EXPECT_EQ(withoutKey.exitCode, 1);
    EXPECT_NE(withoutKey.out.find("verificationStatus: noPrivateKey"), std::string::npos) << withoutKey.out;
    const CliRun opened = run(inspect + " --app-key " + test::keyPath("app1024.key.pem"));
    EXPECT_EQ(opened.exitCode, 0);
    EXPECT_NE(opened.out.find("verificationStatus: verified"), std::string::npos) << opened.out;
    EXPECT_EQ(test::readTextFile(path("plain")), "secret");
    struct stat info {};
    ASSERT_EQ(::stat(path("plain").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "decrypted content is the owner's only";
    // A secured record without the app's public key cannot be sealed.
    EXPECT_NE(run(kCli + " record seal --type secured --content " + path("content") + " --partner-key " +
                  test::keyPath("partner1024.key.pem") + " --out " + path("other"))
                  .exitCode,
              0);
}

} // namespace
} // namespace vexaqr

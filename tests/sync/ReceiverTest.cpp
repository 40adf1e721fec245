// The synchronous receiving calls on real pictures: keys, every failure reason, several transfers.
#include "codec/pictures/PngFile.hpp"
#include "codec/pictures/QrRenderer.hpp"
#include <vexaqr/payload/VXADataWriter.hpp>
#include <vexaqr/sync/Encoding.hpp>
#include <vexaqr/sync/Keys.hpp>
#include <vexaqr/sync/Receiver.hpp>

#include "views/ScannerTestSupport.hpp"
#include "views/ViewsTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace vexaqr {
namespace {

using namespace vexaqr::test;

Keys testKeyFiles(int bits = 1024) {
    const auto b = std::to_string(bits);
    auto keys = Keys::fromPemFiles({.partnerPublic = keyPath("partner" + b + ".pub.pem"),
                                    .appPrivate = keyPath("app" + b + ".key.pem"),
                                    .partnerPrivate = keyPath("partner" + b + ".key.pem")});
    EXPECT_TRUE(keys) << keys.failure().message;
    return keys ? *keys : Keys{};
}

Bytes sealed(VxaType type, const Bytes& content) {
    VXADataWriter::Input input;
    input.content = content;
    input.vxaType = type;
    input.cipherMethod = CipherMethod::RSA1024_AES128_SHA256;
    input.issuerId = *Uuid::fromString("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    input.timestamp = 1700000000;
    input.partnerPrivateKey = privateKey("partner", 1024);
    input.keyBlockPublicKey = isSecured(type) ? publicKey("app", 1024) : publicKey("partner", 1024);
    return VXADataWriter::write(input).value_or(Bytes());
}

std::string reasonOf(const ReceivedRecord& outcome) {
    return outcome ? "ok" : std::string(name(outcome.failure().reason));
}

struct ReceiverFixture : ::testing::Test {
    TempDirectory folder;
    Bytes content = jsonContent(2500);
    Bytes record = sealedRecord(content);

    std::string gifOf(const Bytes& data, const std::string& name, EncodeOptions options = {}) {
        const auto path = pathIn(folder, name);
        const auto written = writeAnimatedGif(data, path, options);
        EXPECT_TRUE(written) << written.failure().message;
        return path;
    }
};

TEST_F(ReceiverFixture, KeysComeFromPemFilesAndTextsAndSayWhichOneIsUnreadable) {
    const Keys keys = testKeyFiles();
    ASSERT_TRUE(keys.partnerPublic && keys.appPrivate && keys.partnerPrivate);
    EXPECT_FALSE(keys.partnerPublic->isPrivate());

    // A private key text may stand for the partner public key: its public half is taken.
    const auto fromPrivate = Keys::fromPemTexts({.partnerPublic = readTextFile(keyPath("partner1024.key.pem"))});
    ASSERT_TRUE(fromPrivate);
    EXPECT_FALSE(fromPrivate->partnerPublic->isPrivate());
    EXPECT_TRUE(fromPrivate->partnerPublic->samePublicKey(*keys.partnerPublic));

    const auto missing = Keys::fromPemFiles({.partnerPublic = pathIn(folder, "nowhere.pem")});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.failure().reason, FailureReason::unreadableKey);
    EXPECT_NE(missing.failure().message.find("nowhere.pem"), std::string::npos) << missing.failure().message;

    const auto publicForPrivate = Keys::fromPemFiles({.appPrivate = keyPath("app1024.pub.pem")});
    ASSERT_FALSE(publicForPrivate);
    EXPECT_NE(publicForPrivate.failure().message.find("application private key"), std::string::npos);

    const auto garbage = Keys::fromPemTexts({.partnerPrivate = "-----BEGIN PRIVATE KEY-----\nAAAA\n"});
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.failure().reason, FailureReason::unreadableKey);
    EXPECT_NE(garbage.failure().message.find("partner private key"), std::string::npos);
}

TEST_F(ReceiverFixture, PresentedGifScansToTheVerifiedRecord) {
    const auto received = scanPictures({gifOf(record, "a.gif")}, testKeyFiles());
    ASSERT_TRUE(received) << received.failure().message;
    EXPECT_EQ(received->actualVxaData, content);
    EXPECT_EQ(received->verificationStatus(), VerificationStatus::verified);
}

TEST_F(ReceiverFixture, QrencodePicturesInAFolderScanInNameOrder) {
    EncodeOptions options;
    options.mode = VxaAlgorithm::cyclic;
    const auto texts = encodeFrames(record, options);
    ASSERT_TRUE(texts);
    const auto pictures = pathIn(folder, "qrencode");
    std::filesystem::create_directories(pictures);
    for (std::size_t i = 0; i < texts->size(); ++i) {
        const auto file = pictures + "/p" + std::to_string(100 + i) + ".png";
        ASSERT_EQ(runCommand("qrencode -l L -s 3 -o '" + file + "' -- '" + (*texts)[i] + "'").status, 0);
    }
    const auto received = scanPictures({pictures}, testKeyFiles());
    ASSERT_TRUE(received) << received.failure().message;
    EXPECT_EQ(received->actualVxaData, content);
}

TEST_F(ReceiverFixture, EveryFailureReasonIsReachedAndSaysWhatToDo) {
    const auto gif = gifOf(record, "secured.gif");
    const Keys good = testKeyFiles();

    Keys noPartner = good;
    noPartner.partnerPublic = nullptr;
    const auto noPublic = scanPictures({gif}, noPartner);
    EXPECT_EQ(reasonOf(noPublic), "noKey");
    EXPECT_NE(noPublic.failure().message.find("partner public key"), std::string::npos);
    ASSERT_TRUE(noPublic.failure().record); // the parsed record comes along
    EXPECT_EQ(noPublic.failure().record->vxaType, VxaType::SECURED);

    Keys noApp = good;
    noApp.appPrivate = nullptr;
    const auto noPrivate = scanPictures({gif}, noApp);
    EXPECT_EQ(reasonOf(noPrivate), "noKey");
    EXPECT_NE(noPrivate.failure().message.find("application private key"), std::string::npos);

    Keys otherSize = good;
    otherSize.partnerPublic = publicKey("partner", 2048);
    EXPECT_EQ(reasonOf(scanPictures({gif}, otherSize)), "wrongKey");

    Keys otherPartner = good;
    otherPartner.partnerPublic = publicKey("app", 1024);
    EXPECT_EQ(reasonOf(scanPictures({gif}, otherPartner)), "signatureMismatch");

    Keys otherApp = good;
    otherApp.appPrivate = privateKey("partner", 1024);
    EXPECT_EQ(reasonOf(scanPictures({gif}, otherApp)), "unreadableKeyBlock");

    EXPECT_EQ(reasonOf(scanPictures({gifOf(sealed(VxaType::MASKED, content), "masked.gif")}, good)), "notSigned");
    const auto junk = scanPictures({gifOf(toBytes("not a record"), "junk.gif")}, good);
    EXPECT_EQ(reasonOf(junk), "unreadableRecord");
    EXPECT_NE(junk.failure().message.find("not a payload record"), std::string::npos) << junk.failure().message;

    EncodeOptions oneFrame;
    oneFrame.frames = 1;
    oneFrame.seed = 5; // not the clock's: a frame whose seed the last luby frame of the process had is skipped
    const auto incomplete = scanPictures({gifOf(record, "one.gif", oneFrame)}, good);
    EXPECT_EQ(reasonOf(incomplete), "incompleteTransfer");
    ASSERT_TRUE(incomplete.failure().progress);
    EXPECT_GT(*incomplete.failure().progress, 0.0);
    EXPECT_LT(*incomplete.failure().progress, 1.0);
    EXPECT_NE(incomplete.failure().message.find("luby"), std::string::npos) << incomplete.failure().message;
    // The figures a progress bar showed: one frame read of the about 1 / progress frames the transfer needs.
    const auto aboutFrames = std::llround(1.0 / *incomplete.failure().progress);
    EXPECT_NE(incomplete.failure().message.find("stopped at about " +
                                                std::to_string(static_cast<int>(*incomplete.failure().progress * 100)) +
                                                "%, 1 of about " + std::to_string(aboutFrames) + " frames"),
              std::string::npos)
        << incomplete.failure().message;
    EXPECT_GT(*incomplete.failure().progress, 0.1); // not the share of source packets decoded, near 0 for luby

    const auto missing = scanPictures({pathIn(folder, "nowhere.png")}, good);
    EXPECT_EQ(reasonOf(missing), "unreadablePicture");
    EXPECT_NE(missing.failure().message.find("nowhere.png"), std::string::npos);
    const auto notAPicture = pathIn(folder, "text.png");
    std::ofstream(notAPicture) << "not a PNG";
    EXPECT_EQ(reasonOf(scanPictures({notAPicture}, good)), "unreadablePicture");
    const auto blank = pathIn(folder, "blank.png");
    ASSERT_TRUE(PngFile::write(blank, Picture(100, 100)));
    const auto nothing = scanPictures({blank}, good);
    EXPECT_EQ(reasonOf(nothing), "incompleteTransfer");
    EXPECT_NE(nothing.failure().message.find("no frame"), std::string::npos);
}

TEST_F(ReceiverFixture, AnyFileSentAsPicturesComesBackAsItsBytes) {
    Bytes binary(20000);
    for (std::size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<std::uint8_t>((i * 7919u) >> 3);
    const struct {
        const char* name;
        Bytes data;
        VxaAlgorithm mode;
    } cases[] = {{"text-luby", toBytes("line one of a plain text file\nline two\n"), VxaAlgorithm::luby},
                 {"binary-cyclic", binary, VxaAlgorithm::cyclic},
                 // A record is bytes too: it comes back whole, not as its content.
                 {"record-luby", record, VxaAlgorithm::luby}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EncodeOptions options;
        options.mode = c.mode;
        const auto gif = gifOf(c.data, std::string(c.name) + ".gif", options);
        const auto bytes = scanPictureBytes({gif});
        ASSERT_TRUE(bytes) << bytes.failure().message;
        EXPECT_EQ(*bytes, c.data);
    }

    // Read as a record without keys, plain bytes are named for what they are instead of asking for keys.
    const auto text = scanPictures({pathIn(folder, "text-luby.gif")}, Keys{});
    ASSERT_FALSE(text);
    EXPECT_EQ(text.failure().reason, FailureReason::unreadableRecord);
    EXPECT_NE(text.failure().message.find("not a payload record"), std::string::npos) << text.failure().message;
    EXPECT_FALSE(text.failure().record);

    const auto missing = scanPictureBytes({pathIn(folder, "nowhere.gif")});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.failure().reason, FailureReason::unreadablePicture);
}

TEST_F(ReceiverFixture, UnreadablePicturesArePassedOverAndCounted) {
    const Keys keys = testKeyFiles();
    EncodeOptions cyclic;
    cyclic.mode = VxaAlgorithm::cyclic;
    const auto frames = pathIn(folder, "frames");
    ASSERT_TRUE(writePngSequence(record, frames, cyclic));
    std::ofstream(frames + "/frame-000001x.png") << "a damaged picture between two good ones";
    const auto amongGood = scanPictures({frames}, keys);
    ASSERT_TRUE(amongGood) << amongGood.failure().message;
    EXPECT_EQ(amongGood->actualVxaData, content);

    // A GIF cut short keeps the frames before the cut: three times the frames needed, a third cut away.
    EncodeOptions plenty;
    plenty.frames = 3 * framesNeeded(record.size(), VxaAlgorithm::luby, 0.0);
    const auto gif = gifOf(record, "long.gif", plenty);
    std::filesystem::resize_file(gif, std::filesystem::file_size(gif) * 2 / 3);
    const auto truncated = scanPictures({gif}, keys);
    ASSERT_TRUE(truncated) << truncated.failure().message;
    EXPECT_EQ(truncated->actualVxaData, content);

    EncodeOptions oneFrame;
    oneFrame.frames = 1;
    oneFrame.seed = 77;
    const auto tooFew = scanPictures({gifOf(record, "one.gif", oneFrame), frames + "/frame-000001x.png"}, keys);
    ASSERT_FALSE(tooFew);
    EXPECT_EQ(tooFew.failure().reason, FailureReason::incompleteTransfer);
    EXPECT_NE(tooFew.failure().message.find("1 unreadable picture(s) passed over, the first: " + frames +
                                            "/frame-000001x.png"),
              std::string::npos)
        << tooFew.failure().message;
}

TEST_F(ReceiverFixture, PicturesOfTwoTransfersGiveBothRecordsInTurn) {
    const Bytes second = sealed(VxaType::SIGNED, toBytes("{\"second\":true}"));
    EncodeOptions luby;
    luby.seed = 31337;
    EncodeOptions cyclic;
    cyclic.mode = VxaAlgorithm::cyclic;
    const auto first = encodePictures(record, luby);
    const auto then = encodePictures(second, cyclic);
    ASSERT_TRUE(first && then);

    Receiver receiver(testKeyFiles());
    std::vector<Bytes> contents;
    auto feed = [&](const Picture& picture) {
        if (auto received = receiver.feedPicture(picture)) {
            ASSERT_TRUE(*received) << received->failure().message;
            contents.push_back(*(*received)->actualVxaData);
        }
    };
    for (const auto& picture : *first)
        feed(picture);
    for (const auto& picture : *then)
        feed(picture);
    // Both sequences hold about twice what a receiver needs, so each transfer may complete again.
    ASSERT_GE(contents.size(), 2u);
    EXPECT_EQ(contents.front(), content);
    EXPECT_EQ(contents.back(), toBytes("{\"second\":true}"));
    const auto firstOfSecond = std::find(contents.begin(), contents.end(), toBytes("{\"second\":true}"));
    EXPECT_TRUE(std::all_of(contents.begin(), firstOfSecond, [&](const Bytes& c) { return c == content; }));
    EXPECT_TRUE(
        std::all_of(firstOfSecond, contents.end(), [](const Bytes& c) { return c == toBytes("{\"second\":true}"); }));
    EXPECT_EQ(receiver.transfersCompleted(), contents.size());
    EXPECT_EQ(receiver.lastTransfer(), second);
    EXPECT_EQ(receiver.picturesFed(), first->size() + then->size());
    EXPECT_EQ(receiver.mode(), VxaAlgorithm::cyclic);

    // Interleaved, a luby and a cyclic transfer are received side by side.
    Receiver mixed(testKeyFiles());
    std::size_t records = 0;
    for (std::size_t i = 0; i < std::max(first->size(), then->size()); ++i) {
        for (const auto* pictures : {&*first, &*then}) {
            if (i < pictures->size()) {
                if (auto received = mixed.feedPicture((*pictures)[i]))
                    records += *received ? 1 : 0;
            }
        }
    }
    EXPECT_GE(records, 2u);
}

// Several frames per picture, in both modes: every symbol of every picture reaches the reader, so a transfer
// needs about 1/N of the pictures (cyclic: 5 blocks in 2 pictures of 4, or 1 of 6).
TEST_F(ReceiverFixture, GridsOfSymbolsInAGifAreReadSymbolBySymbol) {
    struct Case {
        VxaAlgorithm mode;
        int symbols;
        std::uint64_t mostPictures;
    };
    for (const auto& c : {Case{VxaAlgorithm::cyclic, 4, 2}, Case{VxaAlgorithm::cyclic, 6, 1},
                          Case{VxaAlgorithm::luby, 2, 4}, Case{VxaAlgorithm::luby, 4, 2}}) {
        EncodeOptions options;
        options.mode = c.mode;
        options.symbolsPerPicture = c.symbols;
        options.seed = 77;
        const auto gif = gifOf(record, "grid" + std::to_string(c.symbols) + ".gif", options);
        Receiver receiver(testKeyFiles());
        std::optional<ReceivedRecord> received;
        const auto report = readPictureFiles({gif}, [&](const Picture& picture) {
            received = receiver.feedPicture(picture);
            return !received;
        });
        ASSERT_FALSE(report.failure) << report.failure->message;
        EXPECT_EQ(report.skipped, 0u) << report.firstSkipped;
        ASSERT_TRUE(received && *received) << c.symbols << " symbols per picture";
        EXPECT_EQ((*received)->actualVxaData, content);
        EXPECT_LE(receiver.picturesFed(), c.mostPictures) << c.symbols << " symbols per picture";
        EXPECT_GE(receiver.framesFed(), receiver.picturesFed());
    }
    EncodeOptions three;
    three.symbolsPerPicture = 3;
    EXPECT_EQ(writeAnimatedGif(record, pathIn(folder, "three.gif"), three).failure().reason,
              FailureReason::invalidOptions);
}

TEST_F(ReceiverFixture, EverySymbolOfAPictureIsReadOnceAndCountersFollowTheInput) {
    EncodeOptions options;
    options.mode = VxaAlgorithm::cyclic;
    const auto texts = encodeFrames(record, options);
    ASSERT_TRUE(texts && texts->size() >= 5);
    Receiver receiver(testKeyFiles());
    EXPECT_FALSE(receiver.feedSymbols({}));
    EXPECT_FALSE(receiver.mode());
    EXPECT_FALSE(receiver.feedSymbols({(*texts)[0], (*texts)[1], (*texts)[0]}));
    EXPECT_EQ(receiver.framesFed(), 2u);
    EXPECT_EQ(receiver.packetsFed(), 2u);
    EXPECT_EQ(receiver.mode(), VxaAlgorithm::cyclic);
    EXPECT_DOUBLE_EQ(receiver.progress(), 2.0 / 5.0); // 2500 + header bytes: 5 blocks
    // The camera still sees the first block while the next one appears: only the new one is fed.
    EXPECT_FALSE(receiver.feedSymbols({(*texts)[0], (*texts)[2]}));
    EXPECT_EQ(receiver.framesFed(), 3u);
    EXPECT_EQ(receiver.picturesFed(), 3u);
    const auto completed = receiver.feedSymbols({(*texts)[3], (*texts)[4], (*texts)[0]});
    ASSERT_TRUE(completed && *completed);
    EXPECT_EQ(completed->value().rawData(), record);
    EXPECT_EQ(receiver.framesFed(), 5u); // the symbol after the completing one waits for the next picture

    EncodeOptions luby;
    luby.frames = 1;
    luby.seed = 4711;
    const auto lubyText = encodeFrames(record, luby);
    ASSERT_TRUE(lubyText);
    receiver.feedFrameText(lubyText->front());
    EXPECT_EQ(receiver.packetsFed(), 5u + 73u);
    EXPECT_EQ(receiver.mode(), VxaAlgorithm::luby);
}

} // namespace
} // namespace vexaqr

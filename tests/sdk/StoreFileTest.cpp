// Store files that are not databases, were cut short, or belong to another store: each store refuses
// them with a reason that names the file, and leaves the file exactly as it was.
#include "sdk/StoreTestSupport.hpp"
#include "support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sys/stat.h>

namespace vexaqr {
namespace {

using test::Stores;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// What a file is, for telling whether anything touched it.
struct FileFacts {
    std::string bytes;
    mode_t mode = 0;
    bool operator==(const FileFacts&) const = default;
};

FileFacts factsOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return {readFile(path), info.st_mode};
}

// The bytes of each store's file after a seed with enough rows to span several pages.
std::map<std::string, std::string> realStoreFiles() {
    test::TempDirectory directory;
    {
        Stores stores(directory.path());
        EXPECT_TRUE(stores.keychain.addRsaKeys(test::clientPair("app", 2048)));
        EXPECT_TRUE(stores.keychain.addRsaKeys(test::partnerPair()));
        for (int i = 0; i < 12; ++i)
            EXPECT_TRUE(stores.keychain.addRsaKey("spare." + std::to_string(i), test::privateKey("app", 2048)));
        std::vector<CachedVxaMessage> messages;
        for (int i = 0; i < 40; ++i)
            messages.push_back(test::cachedMessage(std::string(600, static_cast<char>('a' + i % 26))));
        EXPECT_TRUE(stores.database.replaceVxaMessageCache(messages));
        std::vector<std::string> many(300, std::string(40, 'r'));
        EXPECT_TRUE(stores.defaults->setStringArray("many", many));
    }
    std::map<std::string, std::string> files;
    for (const char* name : {test::kKeyStoreFile, test::kObjectStoreFile, test::kDefaultsFile})
        files[name] = readFile(directory.path() / name);
    return files;
}

// One store as the tests see it: whether it opens (and why not), and one write through it.
struct StoreUnderTest {
    const char* file;
    std::function<Outcome<void, Error>(const std::filesystem::path&)> opened;
    std::function<bool(const std::filesystem::path&)> write;
};

std::vector<StoreUnderTest> everyStore() {
    return {
        {test::kKeyStoreFile, [](const auto& d) { return KeyStore::makeSqlite(d)->opened(); },
         [](const auto& d) { return KeychainWrapper(KeyStore::makeSqlite(d)).addRsaKeys(test::partnerPair()); }},
        {test::kObjectStoreFile, [](const auto& d) { return PersistencyManager([d] { return d; }).opened(); },
         [](const auto& d) {
             PersistencyManager manager([d] { return d; });
             return DatabaseWrapper(manager).replaceVxaMessageCache({test::cachedMessage("x")});
         }},
        {test::kDefaultsFile, [](const auto& d) { return UserDefaults([d] { return d; }).opened(); },
         [](const auto& d) { return UserDefaults([d] { return d; }).setString("k", "v"); }},
    };
}

// A damaged file is put in place of the store's own, then the store is opened and written to.
void expectRefusedAndUntouched(const StoreUnderTest& store, const std::string& damaged, const std::string& reason) {
    test::TempDirectory directory;
    const auto path = directory.path() / store.file;
    writeFile(path, damaged);
    ::chmod(path.c_str(), 0644);
    const FileFacts before = factsOf(path);

    SCOPED_TRACE(std::string(store.file) + ", expecting \"" + reason + "\"");
    const auto opened = store.opened(directory.path());
    ASSERT_FALSE(opened);
    const std::string& message = opened.failure().message;
    EXPECT_NE(message.find(path.string() + ": "), std::string::npos) << message;
    EXPECT_NE(message.find(reason), std::string::npos) << message;
    EXPECT_FALSE(store.write(directory.path()));

    EXPECT_TRUE(factsOf(path) == before) << "the refused file was changed";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.path()), {}), 1)
        << "files were left beside the refused one";
}

TEST(StoreFileTest, AFileThatIsNotADatabaseIsRefusedByName) {
    std::string text = "-----BEGIN PRIVATE KEY-----\n";
    for (int i = 0; i < 200; ++i)
        text += "MIICdgIBADANBgkqhkiG9w0BAQEFAASCAmAwggJcAgEAAoGBAL\n";
    for (const auto& store : everyStore())
        expectRefusedAndUntouched(store, text, "file is not a database");
}

TEST(StoreFileTest, AFileCutShortIsRefusedAsDamaged) {
    const auto files = realStoreFiles();
    for (const auto& store : everyStore()) {
        const std::string& whole = files.at(store.file);
        ASSERT_GT(whole.size(), 3 * 4096u) << store.file;
        for (std::size_t keep : {whole.size() / 2, whole.size() - 4096, std::size_t{4096}})
            expectRefusedAndUntouched(store, whole.substr(0, keep), "damaged database");
    }
}

TEST(StoreFileTest, AFileOfAnotherStoreIsRefusedAsAnotherKindOfData) {
    const auto files = realStoreFiles();
    const auto stores = everyStore();
    for (std::size_t i = 0; i < stores.size(); ++i) {
        const char* other = stores[(i + 1) % stores.size()].file;
        expectRefusedAndUntouched(stores[i], files.at(other), "holds another kind of data");
    }
}

TEST(StoreFileTest, ASoundFileOpensAndAnEmptyFileBecomesAStore) {
    const auto files = realStoreFiles();
    for (const auto& store : everyStore()) {
        for (const std::string& content : {files.at(store.file), std::string()}) {
            test::TempDirectory directory;
            writeFile(directory.path() / store.file, content);
            EXPECT_TRUE(store.opened(directory.path())) << store.file;
            EXPECT_TRUE(store.write(directory.path())) << store.file;
            struct stat info {};
            ::stat((directory.path() / store.file).c_str(), &info);
            EXPECT_EQ(info.st_mode & 0777, 0600u) << store.file;
        }
    }
}

} // namespace
} // namespace vexaqr

// The password at start-up and shutdown when the credential store cannot be
// read or written.
#include "tests/ui/LogCapture.h"
#include "tests/ui/MainFormFixture.h"

namespace {

// The real credential store with reads or writes made to fail. The real
// store cannot be brought to fail inside this process: its session bus
// connection is made once and kept, so a store that stops answering for one
// window cannot be set up. Everything that does not fail goes to the real one.
class TFailingStore final : public TPasswordStore {
 public:
  TFailingStore(const QString& service, bool failReads, bool failWrites)
      : real_(service), failReads_(failReads), failWrites_(failWrites) {}

  ReadResult Read() const override {
    if (!failReads_) return real_.Read();
    return Fail("The collection is locked");
  }
  TResult<void> Write(const std::string& password) const override {
    if (failWrites_) return Fail("The collection is locked");
    return real_.Write(password);
  }

 private:
  TCredentialStore real_;
  bool failReads_;
  bool failWrites_;
};

std::string PasswordEntry(const std::string& file) {
  const auto at = file.find("Password=");
  if (at == std::string::npos) return "(none)";
  return file.substr(at, file.find("\r\n", at) - at);
}

class PasswordStoreTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    if (!StoreWorks()) GTEST_SKIP() << "no credential store here (./run test provides one)";
  }
  [[nodiscard]] TPasswordStore::ReadResult Stored() const {
    return TCredentialStore(service_).Read();
  }
};

// A store that could not be read tells nothing of the password it holds:
// shutdown must not replace or remove it, unless the user typed a new one.
TEST_F(PasswordStoreTest, UnreadableStoreIsNotOverwrittenAtShutdown) {
  struct Case {
    const char* name;
    const char* fileEntry;  // the file's Password entry; null: none
    const char* typed;      // what the user types into the password box; null: nothing
    const char* stored;     // the store's password after the run
    const char* fileAfter;  // the file's Password entry after the run
  };
  const Case cases[] = {
      {"no file entry, nothing typed", nullptr, nullptr, "kept", "(none)"},
      {"file entry, nothing typed", "old", nullptr, "kept", "Password=old"},
      {"file entry, new one typed", "old", "new", "new", "(none)"},
      {"password cleared by the user", "old", "", nullptr, "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(TCredentialStore(service_).Write("kept").Ok());
    std::string ini = "[System]\r\nHost=\r\nUsername=user\r\n";
    if (c.fileEntry) ini += "Password=" + std::string(c.fileEntry) + "\r\n";
    WriteSettings(ini);
    store_ = std::make_shared<TFailingStore>(service_, /*failReads=*/true, /*failWrites=*/false);
    TLogCapture log;
    TMainForm& f = Start();
    EXPECT_EQ(f.Session().server.password, c.fileEntry ? c.fileEntry : "")
        << "the file stands in for the store";
    if (c.typed) C().Edit5->setText(c.typed);
    Stop();

    const TPasswordStore::ReadResult stored = Stored();
    ASSERT_TRUE(stored) << stored.Error();
    EXPECT_EQ(stored.Value(), c.stored ? std::optional<std::string>(c.stored) : std::nullopt);
    EXPECT_EQ(PasswordEntry(Settings()), c.fileAfter);
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
    const QStringList lines = log.Lines();
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains("locked")) << lines[0].toStdString();
    for (const char* secret : {"kept", "old", "new"}) {
      EXPECT_FALSE(lines[0].contains(secret)) << lines[0].toStdString();
    }
  }
}

// Shutdown writes the password only when it changed in this run: one given
// to the store meanwhile, by another copy of the program, survives.
TEST_F(PasswordStoreTest, OnlyAChangedPasswordIsWrittenAtShutdown) {
  struct Case {
    const char* name;
    const char* typed;   // null: nothing typed
    const char* stored;  // the store's password after the run; null: none
  };
  const Case cases[] = {
      {"nothing typed", nullptr, "elsewhere"},
      {"the same one typed again", "mine", "elsewhere"},
      {"a new one typed", "new", "new"},
      {"cleared by the user", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(TCredentialStore(service_).Write("mine").Ok());
    WriteSettings("[System]\r\nHost=\r\nUsername=user\r\n");
    TMainForm& f = Start();
    EXPECT_EQ(f.Session().server.password, "mine");
    ASSERT_TRUE(TCredentialStore(service_).Write("elsewhere").Ok());
    if (c.typed) C().Edit5->setText(c.typed);
    Stop();
    const TPasswordStore::ReadResult stored = Stored();
    ASSERT_TRUE(stored) << stored.Error();
    EXPECT_EQ(stored.Value(), c.stored ? std::optional<std::string>(c.stored) : std::nullopt);
    EXPECT_EQ(PasswordEntry(Settings()), "(none)");
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
  }
}

// The file's Password entry goes only once the store has the password.
TEST_F(PasswordStoreTest, PasswordStaysInTheFileWhenStoringFails) {
  struct Case {
    const char* name;
    const char* fileEntry;  // null: none
    const char* typed;      // null: nothing typed
    const char* fileAfter;
  };
  const Case cases[] = {
      {"file entry kept", "secret", nullptr, "Password=secret"},
      {"file entry kept when a new one was typed", "secret", "newer", "Password=secret"},
      // A password is never written to the file in clear, not even then.
      {"typed password not written to the file", nullptr, "typed", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string ini = "[System]\r\nHost=\r\nUsername=user\r\n";
    if (c.fileEntry) ini += "Password=" + std::string(c.fileEntry) + "\r\n";
    WriteSettings(ini);
    errors_.clear();
    store_ = std::make_shared<TFailingStore>(service_, /*failReads=*/false, /*failWrites=*/true);
    TLogCapture log;
    Start();
    if (c.typed) C().Edit5->setText(c.typed);
    Stop();

    EXPECT_EQ(PasswordEntry(Settings()), c.fileAfter);
    EXPECT_NE(Settings().find("Username=user\r\n"), std::string::npos) << "the rest is saved";
    ASSERT_EQ(errors_.size(), 1);
    EXPECT_TRUE(errors_[0].contains("password could not be stored")) << errors_[0].toStdString();
    const QStringList lines = log.Lines();
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    for (const char* secret : {"secret", "newer", "typed"}) {
      EXPECT_FALSE(lines[0].contains(secret)) << lines[0].toStdString();
    }
  }
  const TPasswordStore::ReadResult stored = Stored();
  ASSERT_TRUE(stored) << stored.Error();
  EXPECT_FALSE(stored.Value());
}

// Each name the password is filed under is an entry of its own: another
// program's password under the same key never reaches this one, and removing
// one leaves the other.
TEST_F(PasswordStoreTest, StoresOfTwoNamesKeepTheirOwnPasswords) {
  const TCredentialStore mine(service_);
  const TCredentialStore other(service_ + ".other");
  ASSERT_TRUE(mine.Write("mine").Ok());
  ASSERT_TRUE(other.Write("other").Ok());
  const auto value = [](const TCredentialStore& store) {
    const TPasswordStore::ReadResult read = store.Read();
    EXPECT_TRUE(read) << read.Error();
    return read ? read.Value().value_or("(none)") : "(failed)";
  };
  EXPECT_EQ(value(mine), "mine");
  EXPECT_EQ(value(other), "other");
  ASSERT_TRUE(other.Write({}).Ok());
  EXPECT_EQ(value(mine), "mine");
  EXPECT_EQ(value(other), "(none)");
}

}  // namespace

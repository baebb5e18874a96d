// The storage of one mailbox root: accounts, the directory of parties,
// document types, documents with their attributes and content, and the
// log of transfers, all in one SQLite database, plus the delivery folder
// into which a transfer writes the documents it sends.
//
// Layout of a root (folders 0700, files 0600; a root, delivery folder or
// database that another user owns or that group or others may write is
// refused):
//   <root>/mailbox.db      the database (WAL, synchronous=FULL)
//   <root>/outbox/         the delivery folder: one <uuid>.xml per sent document
//   <root>/transfer.lock   held (flock) by the one transfer session running
//
// Every statement is prepared with bound parameters. Failures throw
// StoreError carrying the mailbox result code; its text never holds a
// password or document content.
#ifndef CORVANTA_COMPONENTS_MAILBOX_MAILBOXSTORE_H
#define CORVANTA_COMPONENTS_MAILBOX_MAILBOXSTORE_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "comrt/types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace mailbox {

// Document states.
enum : LONG {
  kStatePending = 101,
  kStateTransferring = 102,
  kStateSent = 201,
  kStateExpired = 501,
};

// The largest content a document may carry.
inline constexpr size_t kMaxContentBytes = 32u * 1024u * 1024u;
// How long a statement waits for another program's write to end.
inline constexpr std::chrono::milliseconds kBusyWait{10000};
// The setting that names the recipient of "unknown".
inline constexpr char kDefaultRecipientSetting[] = "default_recipient";

class StoreError : public std::runtime_error {
 public:
  StoreError(HRESULT code, const std::string& what) : std::runtime_error(what), code_(code) {}
  HRESULT code() const { return code_; }

 private:
  HRESULT code_;
};

// Everything a document carries.
struct DocumentData {
  int64_t id = 0;  // 0 until stored
  std::string uuid;
  int64_t doctype = 0;
  std::string owner;
  std::string name, sender, recipient, typeName, mailboxUser, mailboxAddress;
  LONG state = kStatePending;
  DATE created = 0, expiry = 0, submitted = 0, sent = 0;
  LONG priority = 0, senderKind = 0, recipientKind = 0, packing = 0, testFlag = 0, tiers = 0,
       distribution = 0, language = 0;
  std::map<std::string, std::string> attributes;
  std::string content;     // UTF-8 bytes; read only for the document being sent
  size_t contentSize = 0;  // the stored content's length, also when content is not read
};

// What a delivery came to.
enum class Delivery {
  Cancelled,  // stopped by progress; the temporary file is gone
  Delivered,
  // The file is in the delivery folder, but the folder could not be synced:
  // the document counts as delivered, the caller hears a warning.
  DeliveredUnsynced,
};

struct Party {
  std::string ean;
  std::string name;
  bool active = true;
};

enum class LoginResult { Ok, Refused, Locked };

// The mailbox result code of an SQLite result code (primary or extended).
HRESULT CodeOfSqliteResult(int result);

// The OLE date of now.
DATE Now();

class Store {
 public:
  // Opens the database of root; with create, makes the root with every
  // missing folder above it, its delivery folder and the schema first.
  // A statement waits up to busyWait for another program's write to end,
  // then fails with kErrBusy. Throws StoreError.
  static std::unique_ptr<Store> Open(const std::string& root, bool create,
                                     std::chrono::milliseconds busyWait = kBusyWait);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::string& Root() const { return root_; }
  std::string OutboxFolder() const { return root_ + "/outbox"; }

  // ---- Accounts ----
  // Adds an account with an Argon2id hash of the password; a user name
  // that exists already or holds '#' is refused.
  void AddUser(const std::string& user, std::string_view password, const std::string& owner);
  // Checks a password; the same answer for an unknown user and a wrong
  // password. After repeated failures the account is locked for a time
  // that doubles with each further failure.
  LoginResult CheckLogin(const std::string& user, std::string_view password, std::string* owner);

  // ---- Directory and settings ----
  void AddParty(const std::string& ean, const std::string& name, bool active);
  std::vector<Party> Parties();
  void SetSetting(const std::string& key, const std::string& value);
  std::optional<std::string> Setting(const std::string& key);

  // ---- Document types ----
  std::optional<int64_t> FindDocType(const std::string& name);
  // The id of name, added when it is new.
  int64_t AddDocType(const std::string& name);
  bool DocTypeExists(int64_t id);

  // ---- Documents ----
  // Stores a new document with its attributes in one transaction; sets
  // doc.id and doc.uuid.
  void Insert(DocumentData& doc);
  // The documents of a type and owner (every owner when owner is empty),
  // oldest first, without their content.
  std::vector<DocumentData> Documents(int64_t doctype, const std::string& owner);
  // Their ids only, in the same order.
  std::vector<int64_t> DocumentIds(int64_t doctype, const std::string& owner);
  // One document with its attributes, without its content; nullopt when the
  // id is not one of them.
  std::optional<DocumentData> Document(int64_t id);
  LONG PendingCount(int64_t doctype, const std::string& owner);

  // ---- Transfer ----
  // Puts the documents a killed transfer left behind right: a document in
  // transfer whose delivered file exists was sent, any other goes back to
  // pending; their temporary files are removed. Call only while holding
  // the transfer lock.
  void Recover();
  // Marks expired pending documents (their count into *expired) and gives
  // the ids of the pending ones, oldest first.
  std::vector<int64_t> ClaimList(int64_t doctype, const std::string& owner,
                                 LONG* expired = nullptr);
  // Moves one document from pending to transferring; false when it is no
  // longer pending.
  bool BeginDocument(int64_t id, DocumentData* doc);
  // Delivers the content to <outbox>/<uuid>.xml through a synced temporary
  // file, calling progress after every chunk; progress returning true
  // cancels: the temporary file is removed. Throws StoreError when the file
  // cannot be written or renamed; a failure after the rename is no throw
  // but DeliveredUnsynced, as the document has arrived.
  Delivery Deliver(const DocumentData& doc, const std::function<bool(LONG)>& progress);
  void MarkSent(int64_t id);
  void ResetPending(int64_t id);

  // Takes the transfer lock of the root; false when another session holds it.
  bool LockTransfer();
  void UnlockTransfer();

 private:
  explicit Store(std::string root) : root_(std::move(root)) {}
  void Exec(const char* sql);
  void Log(int64_t id, const char* event);

  std::string root_;
  sqlite3* db_ = nullptr;
  int lockFd_ = -1;

  friend class Transaction;
};

}  // namespace mailbox

#endif

/*
 * Keeps the recording library in the shared SQLite file and mirrors it in an immutable in-memory
 * snapshot that readers share. Each changing operation holds m_opMutex, makes sure the snapshot
 * was loaded once with ensureLoaded, writes its rows in one IMMEDIATE transaction through write(),
 * and only then copies the snapshot, edits the copy and hands it to publish(), which swaps it in
 * and calls the listeners. A failed write therefore leaves the snapshot untouched. Failures leave
 * as LibraryError, and recording files are stored as blobs written and read in chunks.
 */
#include "store/library_store.h"

#include <algorithm>
#include <chrono>
#include <new>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "core/comtrade/writer.h"
#include "core/library/date_time.h"
#include "core/library/workspace_id.h"
#include "store/database.h"

namespace velmor::store {

using library::LibraryError;
using library::LibraryErrorCode;
namespace messages = library::messages;

namespace {

// Converts the exception being handled into a LibraryError and throws it.
[[noreturn]] void rethrowConverted(std::string_view context) {
    // Must only be called inside a catch block, because the bare throw re-raises the exception
    // being handled. A LibraryError passes through unchanged, a full disk becomes Quota, and every
    // other error, even one that is not a std::exception, becomes a LibraryError carrying the
    // context.
    try {
        throw;
    } catch (const LibraryError&) {
        throw;
    } catch (const SQLite::Exception& e) {
        if (e.getErrorCode() == SQLITE_FULL)
            throw LibraryError(LibraryErrorCode::Quota, std::string(messages::QUOTA));
        throw library::toLibraryError("Error", e.what(), context);
    } catch (const std::bad_alloc&) {
        throw library::toLibraryError("Error", "out of memory", context);
    } catch (const std::exception& e) {
        throw library::toLibraryError("Error", e.what(), context);
    } catch (...) {
        throw library::toLibraryError("Error", "", context);
    }
}

// Trims ASCII whitespace only (space, tab, newline, vertical tab, form feed, carriage return), so
// "  Main\t" becomes "Main" while other Unicode spaces stay.
std::string trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// A NULL column becomes nullopt, while an empty text stays an empty string.
std::optional<std::string> optText(const SQLite::Column& c) {
    if (c.isNull()) return std::nullopt;
    return c.getString();
}

// An empty optional is bound as SQL NULL, matching optText on the way back.
void bindOpt(SQLite::Statement& q, int index, const std::optional<std::string>& v) {
    if (v)
        q.bind(index, *v);
    else
        q.bind(index);
}

// Produces an object keyed by file kind, such as {"cfg":{"name":"a.cfg","size":2000}}; std::map
// keeps the kinds sorted.
std::string filesJson(const std::map<std::string, library::FileSummary>& files) {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [kind, f] : files) j[kind] = {{"name", f.name}, {"size", f.size}};
    return j.dump();
}

std::map<std::string, library::FileSummary> parseFilesJson(const std::string& text) {
    std::map<std::string, library::FileSummary> out;
    // Parsing with exceptions off turns bad text into a discarded value, so a damaged column reads
    // as no files; unknown kinds and non-object entries are skipped, and a missing name or size
    // reads as empty or 0.
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) return out;
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (!library::isFileKind(it.key()) || !it->is_object()) continue;
        out[it.key()] = {it->value("name", std::string()), it->value("size", 0LL)};
    }
    return out;
}

// This order fixes the column indices in readRecording (0 to 18) and the bind positions in
// putRecording (1 to 19); a change must touch all three together.
constexpr const char* RECORDING_COLUMNS =
    "id, name, station_name, device_id, trigger_time, duration_ms, sample_rate_hz, "
    "nominal_frequency, analog_channels, digital_channels, revision_year, files, size_bytes, "
    "source_path, merged, notes, added_at, updated_at, last_opened_at";

LibraryRecording readRecording(SQLite::Statement& q) {
    LibraryRecording r;
    r.id = q.getColumn(0).getString();
    r.name = q.getColumn(1).getString();
    r.stationName = q.getColumn(2).getString();
    r.deviceId = q.getColumn(3).getString();
    r.triggerTime = optText(q.getColumn(4));
    r.durationMs = q.getColumn(5).getDouble();
    r.sampleRateHz = q.getColumn(6).getDouble();
    r.nominalFrequency = q.getColumn(7).getDouble();
    r.analogChannels = q.getColumn(8).getInt();
    r.digitalChannels = q.getColumn(9).getInt();
    r.revisionYear = q.getColumn(10).getInt();
    r.files = parseFilesJson(q.getColumn(11).getString());
    r.sizeBytes = q.getColumn(12).getInt64();
    r.sourcePath = optText(q.getColumn(13));
    r.merged = q.getColumn(14).getInt() != 0;
    r.notes = q.getColumn(15).getString();
    r.addedAt = q.getColumn(16).getString();
    r.updatedAt = q.getColumn(17).getString();
    r.lastOpenedAt = optText(q.getColumn(18));
    return r;
}

// Upsert: a new id inserts, and an existing id has every other column replaced, added_at included.
// The files table is not touched.
void putRecording(SQLite::Database& d, const LibraryRecording& r) {
    SQLite::Statement q(
        d, std::string("INSERT INTO recordings(") + RECORDING_COLUMNS +
               ") VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
               "ON CONFLICT(id) DO UPDATE SET name = excluded.name, "
               "station_name = excluded.station_name, device_id = excluded.device_id, "
               "trigger_time = excluded.trigger_time, duration_ms = excluded.duration_ms, "
               "sample_rate_hz = excluded.sample_rate_hz, "
               "nominal_frequency = excluded.nominal_frequency, "
               "analog_channels = excluded.analog_channels, "
               "digital_channels = excluded.digital_channels, "
               "revision_year = excluded.revision_year, files = excluded.files, "
               "size_bytes = excluded.size_bytes, source_path = excluded.source_path, "
               "merged = excluded.merged, notes = excluded.notes, added_at = excluded.added_at, "
               "updated_at = excluded.updated_at, last_opened_at = excluded.last_opened_at");
    q.bind(1, r.id);
    q.bind(2, r.name);
    q.bind(3, r.stationName);
    q.bind(4, r.deviceId);
    bindOpt(q, 5, r.triggerTime);
    q.bind(6, r.durationMs);
    q.bind(7, r.sampleRateHz);
    q.bind(8, r.nominalFrequency);
    q.bind(9, r.analogChannels);
    q.bind(10, r.digitalChannels);
    q.bind(11, r.revisionYear);
    q.bind(12, filesJson(r.files));
    q.bind(13, static_cast<int64_t>(r.sizeBytes));
    bindOpt(q, 14, r.sourcePath);
    q.bind(15, r.merged ? 1 : 0);
    q.bind(16, r.notes);
    q.bind(17, r.addedAt);
    q.bind(18, r.updatedAt);
    bindOpt(q, 19, r.lastOpenedAt);
    q.exec();
}

// On an existing id the stored user_id and created_at are kept and the other fields are replaced.
void putFolder(SQLite::Database& d, const LibraryFolder& f) {
    SQLite::Statement q(d,
                        "INSERT INTO folders(id, user_id, name, description, color, sort_order, "
                        "created_at, updated_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?) "
                        "ON CONFLICT(id) DO UPDATE SET name = excluded.name, "
                        "description = excluded.description, color = excluded.color, "
                        "sort_order = excluded.sort_order, updated_at = excluded.updated_at");
    q.bind(1, f.id);
    q.bind(2, f.user_id);
    q.bind(3, f.name);
    q.bind(4, f.description);
    q.bind(5, f.color);
    if (f.sort_order)
        q.bind(6, static_cast<int64_t>(*f.sort_order));
    else
        q.bind(6);
    q.bind(7, f.created_at);
    q.bind(8, f.updated_at);
    q.exec();
}

// On an existing id only date_label changes. A new id for a folder and recording pair that already
// has an item breaks the UNIQUE rule and throws, so callers reuse the stored item's id.
void putItem(SQLite::Database& d, const LibraryFolderItem& i) {
    SQLite::Statement q(d,
                        "INSERT INTO folder_items(id, folder_id, recording_id, date_label, "
                        "added_at) VALUES(?, ?, ?, ?, ?) "
                        "ON CONFLICT(id) DO UPDATE SET date_label = excluded.date_label");
    q.bind(1, i.id);
    q.bind(2, i.folder_id);
    q.bind(3, i.recording_id);
    bindOpt(q, 4, i.date_label);
    q.bind(5, i.added_at);
    q.exec();
}

// sql must hold exactly one placeholder, which receives value.
void deleteWhere(SQLite::Database& d, const char* sql, const std::string& value) {
    SQLite::Statement q(d, sql);
    q.bind(1, value);
    q.exec();
}

// Blobs go through SQLite's incremental I/O in chunks, so a 250 MB file is
// never held twice in memory (once by the caller, once as a SQLite record).
constexpr size_t BLOB_CHUNK = 8u << 20;

// Inserts a plain row, so storing a kind the recording already has fails on the primary key. The
// row first reserves the full size with zeroblob, then the bytes are written in place through a
// blob handle on the just-inserted rowid; a 20 MiB file goes in as writes of 8, 8 and 4 MiB at
// offsets 0, 8 and 16 MiB.
void insertFileBlob(SQLite::Database& d, const std::string& recordingId, std::string_view kind,
                    const comtrade::NamedBytes& file) {
    SQLite::Statement q(d,
                        "INSERT INTO files(recording_id, kind, name, blob) "
                        "VALUES(?, ?, ?, zeroblob(?))");
    q.bind(1, recordingId);
    q.bind(2, std::string(kind));
    q.bind(3, file.name);
    q.bind(4, static_cast<int64_t>(file.bytes.size()));
    q.exec();
    // An empty file is complete once the zero-length row exists.
    if (file.bytes.empty()) return;
    sqlite3* handle = d.getHandle();
    sqlite3_blob* blob = nullptr;
    int rc = sqlite3_blob_open(handle, "main", "files", "blob", sqlite3_last_insert_rowid(handle),
                               1, &blob);
    for (size_t offset = 0; rc == SQLITE_OK && offset < file.bytes.size(); offset += BLOB_CHUNK) {
        const size_t n = std::min(BLOB_CHUNK, file.bytes.size() - offset);
        rc = sqlite3_blob_write(blob, file.bytes.data() + offset, static_cast<int>(n),
                                static_cast<int>(offset));
    }
    if (rc != SQLITE_OK) {
        // The exception is built before the handle is closed, so it reports the failed write
        // rather than the close.
        SQLite::Exception error(handle, rc);
        sqlite3_blob_close(blob);
        throw error;
    }
    rc = sqlite3_blob_close(blob);
    if (rc != SQLITE_OK) throw SQLite::Exception(handle, rc);
}

// size must be the stored blob length, read in the same transaction, because the buffer is
// allocated to it up front and every chunk is read into it in place; a size of 0 returns an empty
// string without opening the blob.
std::string readFileBlob(SQLite::Database& d, int64_t rowid, int64_t size) {
    std::string bytes(static_cast<size_t>(size), '\0');
    if (size == 0) return bytes;
    sqlite3* handle = d.getHandle();
    sqlite3_blob* blob = nullptr;
    int rc = sqlite3_blob_open(handle, "main", "files", "blob", rowid, 0, &blob);
    for (size_t offset = 0; rc == SQLITE_OK && offset < bytes.size(); offset += BLOB_CHUNK) {
        const size_t n = std::min(BLOB_CHUNK, bytes.size() - offset);
        rc = sqlite3_blob_read(blob, bytes.data() + offset, static_cast<int>(n),
                               static_cast<int>(offset));
    }
    if (rc != SQLITE_OK) {
        SQLite::Exception error(handle, rc);
        sqlite3_blob_close(blob);
        throw error;
    }
    sqlite3_blob_close(blob);
    return bytes;
}

// The non-const overload returns a mutable iterator, used to replace an entry inside a copied
// snapshot.
template <class T>
auto findById(std::vector<T>& list, const std::string& id) {
    return std::find_if(list.begin(), list.end(), [&](const T& x) { return x.id == id; });
}

template <class T>
auto findById(const std::vector<T>& list, const std::string& id) {
    return std::find_if(list.begin(), list.end(), [&](const T& x) { return x.id == id; });
}

// Any kind other than cff, cfg, dat or hdr selects inf, so callers pass only the five file kinds.
// The pointer refers into set and is null when that file is absent.
const comtrade::NamedBytes* fileOfKind(const comtrade::RecordingFileSet& set,
                                       std::string_view kind) {
    const std::optional<comtrade::NamedBytes>* slot = kind == "cff"   ? &set.cff
                                                      : kind == "cfg" ? &set.cfg
                                                      : kind == "dat" ? &set.dat
                                                      : kind == "hdr" ? &set.hdr
                                                                      : &set.inf;
    return *slot ? &**slot : nullptr;
}

// Same mapping as fileOfKind, but returns the slot itself so a file can be stored into it.
std::optional<comtrade::NamedBytes>& slotOfKind(comtrade::RecordingFileSet& set,
                                                std::string_view kind) {
    return kind == "cff"   ? set.cff
           : kind == "cfg" ? set.cfg
           : kind == "dat" ? set.dat
           : kind == "hdr" ? set.hdr
                           : set.inf;
}

}  // namespace

LibraryStore::LibraryStore(std::filesystem::path databaseFile, Clock now, ConnectionSetup setup)
    : m_file(std::move(databaseFile)), m_now(std::move(now)), m_setup(std::move(setup)) {
    // Starts with an empty snapshot; the database is not touched until the first operation calls
    // db().
    m_state.snapshot = std::make_shared<LibrarySnapshot>();
}

LibraryStore::~LibraryStore() = default;

double LibraryStore::nowMs() const {
    // An injected clock takes precedence, which lets stored timestamps be fixed; otherwise
    // wall-clock milliseconds since the Unix epoch are used.
    if (m_now) return m_now();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

std::string LibraryStore::nowIso() const { return library::formatIsoDateTime(nowMs()); }

SQLite::Database& LibraryStore::db() {
    // Opens on first use. m_setup runs on the fresh connection before it is kept, so when opening
    // or setup throws, m_db stays empty and the next call tries again. BUSY or LOCKED reports the
    // file as in use, FULL as Quota, and anything else as an open failure.
    if (!m_db) {
        try {
            auto opened = openDatabase(m_file);
            if (m_setup) m_setup(*opened);
            m_db = std::move(opened);
        } catch (const SQLite::Exception& e) {
            const int code = e.getErrorCode();
            if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
                throw LibraryError(LibraryErrorCode::Unavailable, std::string(messages::IN_USE));
            if (code == SQLITE_FULL)
                throw LibraryError(LibraryErrorCode::Quota, std::string(messages::QUOTA));
            throw LibraryError(LibraryErrorCode::Unavailable, std::string(messages::OPEN_FAILED));
        } catch (const std::exception&) {
            throw LibraryError(LibraryErrorCode::Unavailable, std::string(messages::OPEN_FAILED));
        }
    }
    return *m_db;
}

LibraryState LibraryStore::state() const {
    std::lock_guard lock(m_stateMutex);
    // A copy taken under the lock; the snapshot inside it is shared, not duplicated.
    return m_state;
}

std::shared_ptr<const LibrarySnapshot> LibraryStore::snapshot() const {
    std::lock_guard lock(m_stateMutex);
    return m_state.snapshot;
}

int LibraryStore::subscribe(Listener listener) {
    std::lock_guard lock(m_stateMutex);
    // Ids only increase, so an id removed by unsubscribe is not handed out again.
    const int id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void LibraryStore::unsubscribe(int id) {
    std::lock_guard lock(m_stateMutex);
    m_listeners.erase(id);
}

// Listeners are copied under the lock and called after it is released, so a listener may call
// state(), subscribe or unsubscribe without blocking on m_stateMutex; one removed during this call
// may still receive it. Publishing always marks the library Ready and clears any error.
void LibraryStore::publish(std::shared_ptr<const LibrarySnapshot> next) {
    LibraryState state;
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(m_stateMutex);
        m_state.status = LibraryStatus::Ready;
        m_state.error.reset();
        m_state.snapshot = std::move(next);
        state = m_state;
        for (const auto& [id, l] : m_listeners) listeners.push_back(l);
    }
    for (const auto& l : listeners) l(state);
}

// The caller holds m_opMutex. Builds a new snapshot from all three tables and publishes it only
// when every read succeeded.
void LibraryStore::loadLocked() {
    auto next = std::make_shared<LibrarySnapshot>();
    try {
        SQLite::Database& d = db();
        SQLite::Transaction tx(d);  // one consistent read of the three tables
        // Newest first; rowid DESC orders recordings added at the same instant by latest insert,
        // matching the front insert in addRecordingFrom.
        SQLite::Statement rq(d, std::string("SELECT ") + RECORDING_COLUMNS +
                                    " FROM recordings ORDER BY added_at DESC, rowid DESC");
        while (rq.executeStep()) next->recordings.push_back(readRecording(rq));
        SQLite::Statement fq(d,
                             "SELECT id, user_id, name, description, color, sort_order, "
                             "created_at, updated_at FROM folders");
        while (fq.executeStep()) {
            LibraryFolder f;
            f.id = fq.getColumn(0).getString();
            f.user_id = fq.getColumn(1).getString();
            f.name = fq.getColumn(2).getString();
            f.description = fq.getColumn(3).getString();
            f.color = fq.getColumn(4).getString();
            if (!fq.getColumn(5).isNull()) f.sort_order = fq.getColumn(5).getInt64();
            f.created_at = fq.getColumn(6).getString();
            f.updated_at = fq.getColumn(7).getString();
            next->folders.push_back(std::move(f));
        }
        // Folders are read in any order and sorted by library::sortFolders, the same call used
        // after each folder change.
        next->folders = library::sortFolders(std::move(next->folders));
        SQLite::Statement iq(d,
                             "SELECT id, folder_id, recording_id, date_label, added_at "
                             "FROM folder_items ORDER BY rowid");
        while (iq.executeStep()) {
            next->items.push_back({iq.getColumn(0).getString(), iq.getColumn(1).getString(),
                                   iq.getColumn(2).getString(), optText(iq.getColumn(3)),
                                   iq.getColumn(4).getString()});
        }
        tx.commit();
    } catch (...) {
        // The inner try catches the LibraryError that rethrowConverted raises, so the state can be
        // updated before the error goes on.
        try {
            rethrowConverted(messages::READ_ALL);
        } catch (const LibraryError& e) {
            std::vector<Listener> listeners;
            LibraryState state;
            {
                std::lock_guard lock(m_stateMutex);
                // A library that was already Ready stays Ready with its old snapshot, while one
                // still loading shows Error; retryLoad sets Loading first, so a failed retry ends
                // in Error. Listeners hear about the failure either way, and the error is then
                // thrown to the caller.
                if (m_state.status != LibraryStatus::Ready) {
                    m_state.status = LibraryStatus::Error;
                    m_state.error = e.what();
                }
                state = m_state;
                for (const auto& [id, l] : m_listeners) listeners.push_back(l);
            }
            for (const auto& l : listeners) l(state);
            throw;
        }
    }
    publish(std::move(next));
}

std::shared_ptr<const LibrarySnapshot> LibraryStore::load() {
    // The same thread locks m_opMutex again inside ensureLoaded and in the other nested calls
    // below, so the code relies on this lock being re-entrant.
    std::lock_guard lock(m_opMutex);
    ensureLoaded();
    return snapshot();
}

void LibraryStore::ensureLoaded() {
    std::lock_guard lock(m_opMutex);
    // Once Ready the database is not read again here; later changes work from the snapshot they
    // themselves keep current.
    if (state().status == LibraryStatus::Ready) return;
    loadLocked();
}

// Unlike ensureLoaded, always reads the tables again; listeners first see Loading with no error.
void LibraryStore::retryLoad() {
    std::lock_guard lock(m_opMutex);
    std::vector<Listener> listeners;
    LibraryState state;
    {
        std::lock_guard stateLock(m_stateMutex);
        m_state.status = LibraryStatus::Loading;
        m_state.error.reset();
        state = m_state;
        for (const auto& [id, l] : m_listeners) listeners.push_back(l);
    }
    for (const auto& l : listeners) l(state);
    loadLocked();
}

// IMMEDIATE takes the write lock when the transaction starts, so a busy file fails before body
// runs. If body throws, the uncommitted Transaction rolls back as it is destroyed, and the error
// leaves as a LibraryError for a write.
template <class Body>
void LibraryStore::write(Body&& body) {
    try {
        SQLite::Database& d = db();
        SQLite::Transaction tx(d, SQLite::TransactionBehavior::IMMEDIATE);
        body(d);
        tx.commit();
    } catch (...) {
        rethrowConverted(messages::WRITE);
    }
}

// Reads only the current snapshot, without m_opMutex or ensureLoaded, so before the first load it
// finds nothing.
std::optional<LibraryRecording> LibraryStore::getRecording(const std::string& id) const {
    auto snap = snapshot();
    auto it = findById(snap->recordings, id);
    if (it == snap->recordings.end()) return std::nullopt;
    return *it;
}

// Returns the stored files keyed by kind, or nullopt when the id has none. Each row's length(blob)
// sizes the buffer that readFileBlob fills, inside the same transaction as the rows.
std::optional<LibraryFiles> LibraryStore::getFiles(const std::string& id) {
    std::lock_guard lock(m_opMutex);
    ensureLoaded();
    try {
        SQLite::Database& d = db();
        SQLite::Transaction tx(d);  // the rows and their bytes read as one state
        SQLite::Statement q(
            d, "SELECT rowid, kind, name, length(blob) FROM files WHERE recording_id = ?");
        q.bind(1, id);
        LibraryFiles out;
        out.id = id;
        while (q.executeStep()) {
            out.files[q.getColumn(1).getString()] = comtrade::NamedBytes{
                q.getColumn(2).getString(),
                readFileBlob(d, q.getColumn(0).getInt64(), q.getColumn(3).getInt64())};
        }
        tx.commit();
        if (out.files.empty()) return std::nullopt;
        return out;
    } catch (...) {
        // rethrowConverted never returns, so no value is needed after it.
        rethrowConverted(messages::READ_FILES);
    }
}

// Stores the files carried in the input itself.
AddRecordingResult LibraryStore::addRecording(const AddRecordingInput& input) {
    return addRecordingFrom(input, input.files);
}

// For a known id only two cases write: opening refreshes lastOpenedAt, and a source path is filled
// in when the stored one is empty; a stored path is never replaced. Example: stored path empty,
// input path given, opened false gives the path written, lastOpenedAt kept and status Exists.
// Otherwise nothing is written and the stored record is returned.
AddRecordingResult LibraryStore::addRecordingFrom(const AddRecordingInput& in,
                                                  const comtrade::RecordingFileSet& files) {
    std::lock_guard lock(m_opMutex);
    ensureLoaded();
    auto snap = snapshot();
    const std::string now = nowIso();

    auto existing = findById(snap->recordings, in.id);
    if (existing != snap->recordings.end()) {
        const bool bringsPath = in.sourcePath && !existing->sourcePath;
        if (!in.opened && !bringsPath) return {AddRecordingResult::Status::Exists, *existing};
        LibraryRecording updated = *existing;
        if (in.opened) updated.lastOpenedAt = now;
        updated.sourcePath = existing->sourcePath ? existing->sourcePath : in.sourcePath;
        write([&](SQLite::Database& d) { putRecording(d, updated); });
        auto next = std::make_shared<LibrarySnapshot>(*snap);
        *findById(next->recordings, in.id) = updated;
        publish(next);
        return {AddRecordingResult::Status::Exists, updated};
    }

    // A recording is only worth keeping when it can be opened again.
    const bool complete = files.cff || (files.cfg && files.dat);
    if (!complete)
        throw LibraryError(LibraryErrorCode::Invalid, std::string(messages::NEEDS_FILES));
    // complete guarantees cfg whenever cff is missing, so this dereference holds; the combined
    // file's name wins when both exist.
    const std::string fallback = files.cff ? files.cff->name : files.cfg->name;

    LibraryRecording r;
    r.setMetadata(in.metadata);
    r.id = in.id;
    r.name = library::cleanRecordingName(in.name);
    if (r.name.empty()) r.name = fallback;
    // Only present files are listed and counted: a 2,000-byte cfg and a 1,000,000-byte dat add two
    // entries and 1,002,000 to sizeBytes.
    for (auto kind : library::FILE_KINDS) {
        if (const auto* f = fileOfKind(files, kind)) {
            r.files[std::string(kind)] = {f->name, static_cast<long long>(f->bytes.size())};
            r.sizeBytes += static_cast<long long>(f->bytes.size());
        }
    }
    r.sourcePath = in.sourcePath;
    r.merged = in.merged;
    r.notes = in.notes;
    r.addedAt = r.updatedAt = now;
    if (in.opened) r.lastOpenedAt = now;

    // A folder id that is not in the snapshot is ignored; the recording is still added, just
    // outside any folder.
    std::optional<LibraryFolderItem> item;
    if (in.folderId && findById(snap->folders, *in.folderId) != snap->folders.end())
        item = LibraryFolderItem{library::newLibraryId(), *in.folderId, r.id, std::nullopt, now};

    // The recording row is written before the file rows and folder item that refer to it; all of
    // them commit or none do.
    write([&](SQLite::Database& d) {
        putRecording(d, r);
        for (auto kind : library::FILE_KINDS) {
            if (const auto* f = fileOfKind(files, kind)) insertFileBlob(d, r.id, kind, *f);
        }
        if (item) putItem(d, *item);
    });
    auto next = std::make_shared<LibrarySnapshot>(*snap);
    // Placed at the front to match the newest-first order loadLocked reads.
    next->recordings.insert(next->recordings.begin(), r);
    if (item) next->items.push_back(*item);
    publish(next);
    return {AddRecordingResult::Status::Added, r};
}

// Unknown ids are ignored; only lastOpenedAt changes, updatedAt stays.
void LibraryStore::markOpened(const std::string& id) {
    std::lock_guard lock(m_opMutex);
    ensureLoaded();
    auto snap = snapshot();
    auto it = findById(snap->recordings, id);
    if (it == snap->recordings.end()) return;
    LibraryRecording updated = *it;
    updated.lastOpenedAt = nowIso();
    write([&](SQLite::Database& d) { putRecording(d, updated); });
    auto next = std::make_shared<LibrarySnapshot>(*snap);
    *findById(next->recordings, id) = updated;
    publish(next);
}

// Returns nullopt for an unknown id or a name that cleans to nothing; an unchanged name returns
// the record without writing.
std::optional<LibraryRecording> LibraryStore::rename(const std::string& id,
                                                     const std::string& newName) {
    std::lock_guard lock(m_opMutex);
    ensureLoaded();
    auto snap = snapshot();
    auto it = findById(snap->recordings, id);
    if (it == snap->recordings.end()) return std::nullopt;
    const std::string name = library::cleanRecordingName(newName);
    if (name.empty()) return std::nullopt;
    if (name == it->name) return *it;
    LibraryRecording updated = *it;
    updated.name = name;
    updated.updatedAt = nowIso();
    write([&](SQLite::Database& d) { putRecording(d, updated); });
    auto next = std::make_shared<LibrarySnapshot>(*snap);
    *findById(next->recordings, id) = updated;
    publish(next);
    return updated;
}

// Unknown ids are skipped and repeats collapse in the set; the result is how many recordings were
// removed.
int LibraryStore::removeRecordings(const std::vector<std::string>& ids) {
    std::lock_guard lock(m_opMutex);
    ensureLoaded();
    auto snap = snapshot();
    std::set<std::string> known;
    for (const auto& id : ids)
        if (findById(snap->recordings, id) != snap->recordings.end()) known.insert(id);
    if (known.empty()) return 0;
    write([&](SQLite::Database& d) {
        // Items and files are deleted explicitly before the recording, so they go in the same
        // transaction whether or not the cascade acts.
        for (const auto& id : known) {
            deleteWhere(d, "DELETE FROM folder_items WHERE recording_id = ?", id);
            deleteWhere(d, "DELETE FROM files WHERE recording_id = ?", id);
            deleteWhere(d, "DELETE FROM recordings WHERE id = ?", id);
        }
    });
    auto next = std::make_shared<LibrarySnapshot>(*snap);
    // Folders themselves stay; only the memberships of removed recordings leave the snapshot.
    std::erase_if(next->recordings, [&](const auto& r) { return known.count(r.id) > 0; });
    std::erase_if(next->items, [&](const auto& i) { return known.count(i.recording_id) > 0; });
    publish(next);
    return static_cast<int>(known.size());
}

// The name is trimmed and must not end up empty; a missing description becomes empty.
LibraryFolder LibraryStore::createFolder(const FolderInput& input) {
    std::lock_guard lock(m_opMutex);
    ensureLoaded();
    auto snap = snapshot();
    LibraryFolder f;
    f.name = trim(input.name);
    if (f.name.empty())
        throw LibraryError(LibraryErrorCode::Invalid, std::string(messages::FOLDER_NEEDS_NAME));
    f.id = library::newLibraryId();
    f.description = trim(input.description.value_or(""));
    // Only the folder colours are kept; anything else would not paint.
    if (input.color && library::isFolderColor(*input.color)) f.color = *input.color;
    // The new folder takes its sort position from the existing folders, then the list is sorted
    // again as loadLocked does.
    f.sort_order = library::nextFolderSortOrder(snap->folders);
    f.created_at = f.updated_at = nowIso();
    write([&](SQLite::Database& d) { putFolder(d, f); });
    auto next = std::make_shared<LibrarySnapshot>(*snap);
    next->folders.push_back(f);
    next->folders = library::sortFolders(std::move(next->folders));
    publish(next);
    return f;
}

// Only the fields present in changes are applied; an empty name throws and an unknown colour is
// ignored. updated_at is refreshed and the row written even when nothing else changed. Unknown ids
// return nullopt.
std::optional<LibraryFolder> LibraryStore::updateFolder(const std::string& id,
                                                        const FolderChanges& changes) {
    std::lock_guard lock(m_opMutex);
    ensureLoaded();
    auto snap = snapshot();
    auto it = findById(snap->folders, id);
    if (it == snap->folders.end()) return std::nullopt;
    LibraryFolder f = *it;
    if (changes.name) {
        f.name = trim(*changes.name);
        if (f.name.empty())
            throw LibraryError(LibraryErrorCode::Invalid,
                               std::string(messages::FOLDER_NEEDS_NAME));
    }
    if (changes.description) f.description = trim(*changes.description);
    if (changes.color && library::isFolderColor(*changes.color)) f.color = *changes.color;
    f.updated_at = nowIso();
    write([&](SQLite::Database& d) { putFolder(d, f); });
    auto next = std::make_shared<LibrarySnapshot>(*snap);
    *findById(next->folders, id) = f;
    next->folders = library::sortFolders(std::move(next->folders));
    publish(next);
    return f;
}

// Runs even for an unknown id: nothing is deleted, and the unchanged contents are published again.
void LibraryStore::deleteFolder(const std::string& id) {
    std::lock_guard lock(m_opMutex);
    ensureLoaded();
    auto snap = snapshot();
    write([&](SQLite::Database& d) {
        deleteWhere(d, "DELETE FROM folder_items WHERE folder_id = ?", id);
        deleteWhere(d, "DELETE FROM folders WHERE id = ?", id);
    });
    auto next = std::make_shared<LibrarySnapshot>(*snap);
    std::erase_if(next->folders, [&](const auto& f) { return f.id == id; });
    std::erase_if(next->items, [&](const auto& i) { return i.folder_id == id; });
    publish(next);
}

// Returns 0 for an unknown folder. Repeated and unknown recording ids are skipped; an existing
// membership keeps its id and gets dateLabel, an empty one clearing its label, while a new one
// gets a fresh id. Example: ids A, A, B with A already in the folder and B unknown give 1, with A
// relabelled.
int LibraryStore::addToFolder(const std::string& folderId,
                              const std::vector<std::string>& recordingIds,
                              const std::optional<std::string>& dateLabel) {
    std::lock_guard lock(m_opMutex);
    ensureLoaded();
    auto snap = snapshot();
    if (findById(snap->folders, folderId) == snap->folders.end()) return 0;
    // The copy is edited as the loop runs and published only after the write succeeds.
    auto next = std::make_shared<LibrarySnapshot>(*snap);
    std::vector<LibraryFolderItem> written;
    std::set<std::string> seen;
    const std::string now = nowIso();
    for (const auto& rid : recordingIds) {
        if (!seen.insert(rid).second) continue;
        if (findById(snap->recordings, rid) == snap->recordings.end()) continue;
        auto item = std::find_if(next->items.begin(), next->items.end(), [&](const auto& i) {
            return i.folder_id == folderId && i.recording_id == rid;
        });
        if (item != next->items.end()) {
            item->date_label = dateLabel;
            written.push_back(*item);
        } else {
            next->items.push_back({library::newLibraryId(), folderId, rid, dateLabel, now});
            written.push_back(next->items.back());
        }
    }
    if (written.empty()) return 0;
    write([&](SQLite::Database& d) {
        for (const auto& i : written) putItem(d, i);
    });
    publish(next);
    return static_cast<int>(written.size());
}

// Unknown item ids are harmless; the write and publish happen even when none match.
void LibraryStore::removeFolderItems(const std::vector<std::string>& itemIds) {
    std::lock_guard lock(m_opMutex);
    ensureLoaded();
    auto snap = snapshot();
    const std::set<std::string> ids(itemIds.begin(), itemIds.end());
    write([&](SQLite::Database& d) {
        for (const auto& id : ids) deleteWhere(d, "DELETE FROM folder_items WHERE id = ?", id);
    });
    auto next = std::make_shared<LibrarySnapshot>(*snap);
    std::erase_if(next->items, [&](const auto& i) { return ids.count(i.id) > 0; });
    publish(next);
}

// An absent or empty id list covers every item in the folder. RecordingDate sets each label from
// its recording's date, skipping items whose recording is missing or has no date; any other mode
// clears labels. Items already holding the target label are left out, and when none change nothing
// is written or published.
void LibraryStore::setFolderDateLabels(const std::string& folderId, DateLabelMode mode,
                                       const std::optional<std::vector<std::string>>& ids) {
    std::lock_guard lock(m_opMutex);
    ensureLoaded();
    auto snap = snapshot();
    std::set<std::string> only;
    if (ids) only.insert(ids->begin(), ids->end());
    auto next = std::make_shared<LibrarySnapshot>(*snap);
    std::vector<LibraryFolderItem> changed;
    for (auto& item : next->items) {
        if (item.folder_id != folderId) continue;
        if (!only.empty() && !only.count(item.recording_id)) continue;
        std::optional<std::string> label;
        if (mode == DateLabelMode::RecordingDate) {
            auto r = findById(snap->recordings, item.recording_id);
            if (r == snap->recordings.end()) continue;
            label = library::recordingDateKey(*r);
            if (!label) continue;
        }
        if (label == item.date_label) continue;
        item.date_label = label;
        changed.push_back(item);
    }
    if (changed.empty()) return;
    write([&](SQLite::Database& d) {
        for (const auto& i : changed) putItem(d, i);
    });
    publish(next);
}

// Wraps each set in a shared_ptr made with the aliasing constructor and an empty owner: it points
// at set.files but never deletes it.
library::ImportResult LibraryStore::importRecordings(const std::vector<LoadedFileSet>& sets,
                                                     const std::optional<std::string>& folderId,
                                                     const ImportProgress& onProgress) {
    std::vector<ImportSource> sources;
    sources.reserve(sets.size());
    for (const LoadedFileSet& set : sets) {
        // Borrowed, not owned: `sets` outlives the import.
        sources.push_back({std::shared_ptr<const comtrade::RecordingFileSet>(
                               std::shared_ptr<void>(), &set.files),
                           set.name, set.path});
    }
    return importSources(sources, folderId, onProgress);
}

// Handles the sets in order under one m_opMutex hold. onProgress gets (i, n, name) before set i
// and (n, n, "") at the end. Each set ends in exactly one of added, existing or failed.
library::ImportResult LibraryStore::importSources(const std::vector<ImportSource>& sets,
                                                  const std::optional<std::string>& folderId,
                                                  const ImportProgress& onProgress) {
    std::lock_guard lock(m_opMutex);
    ensureLoaded();
    library::ImportResult result;
    const size_t n = sets.size();
    const auto displayName = [](const ImportSource& set) {
        return library::importDisplayName(*set.files, set.name);
    };
    for (size_t i = 0; i < n; ++i) {
        const ImportSource& set = sets[i];
        const comtrade::RecordingFileSet& files = *set.files;
        if (onProgress) onProgress(i, n, set.name);
        const std::string name = displayName(set);
        try {
            const auto id = library::computeWorkspaceId(files);
            // No id means no workspace id could be computed from the files; the set is reported
            // and skipped.
            if (!id) {
                result.failed.push_back({name, std::string(messages::CONTENTS_UNREADABLE)});
                continue;
            }
            // Already stored: nothing is parsed or written for the recording, but it is still
            // placed in the requested folder.
            if (auto stored = getRecording(*id)) {
                result.existing.push_back(*stored);
                if (folderId) addToFolder(*folderId, {*id}, std::nullopt);
                continue;
            }
            AddRecordingInput input;
            // Parsing only supplies the metadata and the merged flag; a parse failure fails this
            // set alone, with the parser's message when it has one.
            try {
                const comtrade::Recording parsed = comtrade::parseRecordingFiles(files);
                input.metadata = comtrade::libraryMetadata(parsed.metadata);
                input.merged = comtrade::isVelmorMergedHeader(parsed.metadata.headerText);
            } catch (const comtrade::ParseError& e) {
                const std::string message = e.what();
                result.failed.push_back(
                    {name, message.empty() ? std::string(messages::NOT_COMTRADE) : message});
                continue;
            } catch (const std::exception&) {
                result.failed.push_back({name, std::string(messages::NOT_COMTRADE)});
                continue;
            }
            input.id = *id;
            input.name = name;
            input.sourcePath = set.path;
            input.folderId = folderId;
            // Ids added here stay in m_justAdded until takeJustAddedIds collects them.
            AddRecordingResult added = addRecordingFrom(input, files);
            if (added.status == AddRecordingResult::Status::Added) {
                {
                    std::lock_guard stateLock(m_stateMutex);
                    m_justAdded.insert(added.recording.id);
                }
                result.added.push_back(std::move(added.recording));
            } else {
                result.existing.push_back(std::move(added.recording));
            }
        } catch (const LibraryError& e) {
            // Only LibraryError is caught per set; any other exception leaves the loop and reaches
            // the caller.
            result.failed.push_back({name, e.what()});
            // A full disk stops the import: every later set is reported failed without being
            // tried. Example: five sets with the quota reached on the third give two processed,
            // the third failed with the quota message, and the fourth and fifth failed with
            // DISK_FULL_REST.
            if (e.code() == LibraryErrorCode::Quota) {
                for (size_t j = i + 1; j < n; ++j)
                    result.failed.push_back({displayName(sets[j]),
                                             std::string(messages::DISK_FULL_REST)});
                break;
            }
        }
    }
    if (onProgress) onProgress(n, n, "");
    return result;
}

std::optional<AddRecordingResult> LibraryStore::recordOpenedRecording(
    const LoadedFileSet& set, const std::optional<OpenedRecordingNote>& note) {
    return recordOpenedRecording(set.files, set.path, note);
}

// Only a note with a workspace id records anything. The name comes from the cff, else the cfg,
// else is empty; opened is set, so a recording already stored only gets its lastOpenedAt
// refreshed, plus a source path if it had none.
std::optional<AddRecordingResult> LibraryStore::recordOpenedRecording(
    const comtrade::RecordingFileSet& files, const std::optional<std::string>& path,
    const std::optional<OpenedRecordingNote>& note) {
    if (!note || !note->workspaceId) return std::nullopt;
    AddRecordingInput input;
    input.id = *note->workspaceId;
    input.name = files.cff ? files.cff->name : files.cfg ? files.cfg->name : "";
    input.sourcePath = path;
    input.metadata = comtrade::libraryMetadata(note->metadata);
    input.merged = comtrade::isVelmorMergedHeader(note->metadata.headerText);
    input.opened = true;
    return addRecordingFrom(input, files);
}

// Throws NotFound when the id is unknown or neither a cff nor a cfg with a dat is stored. The
// files are named from the record's current name through exportFileName, not by their stored
// names.
LoadedFileSet LibraryStore::readLibraryRecordingFiles(const std::string& id) {
    std::lock_guard lock(m_opMutex);
    ensureLoaded();
    const auto record = getRecording(id);
    if (!record)
        throw LibraryError(LibraryErrorCode::NotFound, std::string(messages::NOT_IN_LIBRARY));
    auto stored = getFiles(id);
    // stored may be empty; has() checks for that, so the loop below runs only after at least one
    // needed kind was found.
    const auto has = [&](const char* kind) { return stored && stored->files.count(kind) > 0; };
    if (!has("cff") && !(has("cfg") && has("dat")))
        throw LibraryError(LibraryErrorCode::NotFound, library::filesMissingMessage(record->name));
    LoadedFileSet set;
    set.name = library::displayBase(record->name);
    for (auto& [kind, file] : stored->files) {
        // Unknown kinds are skipped because slotOfKind would send them to the inf slot.
        if (!library::isFileKind(kind)) continue;
        slotOfKind(set.files, kind) = comtrade::NamedBytes{
            library::exportFileName(record->name, kind), std::move(file.bytes)};
    }
    if (set.files.cff) {  // a combined file is opened and exported on its own
        set.files.cfg.reset();
        set.files.dat.reset();
        set.files.hdr.reset();
        set.files.inf.reset();
    }
    return set;
}

LoadedFileSet LibraryStore::openLibraryRecording(const std::string& id) {
    return readLibraryRecordingFiles(id);
}

// Parses the same file set that an open would return.
comtrade::Recording LibraryStore::loadLibraryComtrade(const std::string& id) {
    return comtrade::parseRecordingFiles(readLibraryRecordingFiles(id).files);
}

bool LibraryStore::exportLibraryRecording(const std::string& id, const ExportIo& io) {
    // The record's current name labels the export; set.name is used only if the record vanished in
    // between.
    const LoadedFileSet set = readLibraryRecordingFiles(id);
    const auto record = getRecording(id);
    return exportRecordingFiles(set, record ? record->name : set.name, io);
}

// Serialises the merged recording as one cff and takes its id from those bytes, so saving
// identical contents again finds the stored recording and still reports success with the same id.
// Every exception, LibraryError included, becomes a false result carrying its message, or
// MERGED_NOT_SAVED when the message is empty.
SaveMergedResult LibraryStore::saveMergedToLibrary(const comtrade::Recording& merged,
                                                   const library::RecordingView& a,
                                                   const library::RecordingView& b,
                                                   const std::string& alignmentText,
                                                   const std::optional<std::string>& folderId) {
    try {
        const std::string fileName = library::mergedRecordingFileName(a, b);
        AddRecordingInput input;
        input.files.cff = comtrade::NamedBytes{fileName, comtrade::serializeComtradeAsCFF(merged)};
        const auto id = library::computeWorkspaceId(input.files);
        if (!id) return {false, std::nullopt, std::string(messages::MERGED_NOT_SAVED)};
        input.id = *id;
        input.name = fileName;
        input.metadata = comtrade::libraryMetadata(merged.metadata);
        input.merged = true;
        input.notes = library::mergedRecordingNotes(a, b, alignmentText);
        input.folderId = folderId;
        addRecording(input);
        {
            std::lock_guard lock(m_stateMutex);
            m_justAdded.insert(*id);
        }
        return {true, *id, std::nullopt};
    } catch (const std::exception& e) {
        const std::string message = e.what();
        return {false, std::nullopt,
                message.empty() ? std::string(messages::MERGED_NOT_SAVED) : message};
    }
}

// Swapping with an empty set hands each id out once and leaves none behind.
std::set<std::string> LibraryStore::takeJustAddedIds() {
    std::lock_guard lock(m_stateMutex);
    std::set<std::string> out;
    out.swap(m_justAdded);
    return out;
}

// usage sums the database file and its -wal and -shm files, a missing one counting 0; quota adds
// the free space of the folder's volume and is not set when that query fails. Example: a 100 MB
// file, a 4 MB log, no shm and 900 MB free give usage 104 MB and quota 1004 MB.
StorageInfo LibraryStore::getStorageInfo() const {
    StorageInfo info;
    info.persisted = true;
    std::error_code ec;
    long long usage = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const auto size = std::filesystem::file_size(m_file.string() + suffix, ec);
        if (!ec) usage += static_cast<long long>(size);
    }
    info.usage = usage;
    const auto space = std::filesystem::space(
        m_file.has_parent_path() ? m_file.parent_path() : std::filesystem::current_path(), ec);
    if (!ec) info.quota = usage + static_cast<long long>(space.available);
    return info;
}

// A cff is saved alone through saveBlob. Otherwise the user picks a path for the cfg, and each
// present dat, hdr and inf is written beside it under companionExportPath; false means there was
// no cfg or the dialog was cancelled.
bool exportRecordingFiles(const LoadedFileSet& set, const std::string& recordingName,
                          const ExportIo& io) {
    if (set.files.cff)
        return io.saveBlob(set.files.cff->bytes, set.files.cff->name, "COMTRADE file", "cff");
    if (!set.files.cfg) return false;
    const auto path = io.showSaveDialog(library::exportDialogTitle(recordingName),
                                        set.files.cfg->name, "COMTRADE configuration", "cfg");
    if (!path) return false;
    io.writeFile(*path, set.files.cfg->bytes);
    for (const char* kind : {"dat", "hdr", "inf"}) {
        if (const auto* f = fileOfKind(set.files, kind))
            io.writeFile(library::companionExportPath(*path, kind), f->bytes);
    }
    return true;
}

// Each sample is fetched by name and kept as a single cff file; a fetch that throws or returns
// nothing skips that sample, so the result may be shorter than the list.
std::vector<LoadedFileSet> loadSampleRecordings(
    const std::function<std::optional<std::string>(const std::string&)>& fetch) {
    std::vector<LoadedFileSet> out;
    for (auto name : library::SAMPLE_RECORDING_FILES) {
        std::optional<std::string> bytes;
        try {
            bytes = fetch(std::string(name));
        } catch (const std::exception&) {
        }
        if (!bytes) continue;
        LoadedFileSet set;
        set.files.cff = comtrade::NamedBytes{std::string(name), std::move(*bytes)};
        set.name = library::displayBase(name);
        out.push_back(std::move(set));
    }
    return out;
}

}  // namespace velmor::store

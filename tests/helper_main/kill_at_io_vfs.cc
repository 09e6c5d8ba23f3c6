/*
 * Puts a layer between SQLite and its default file system that kills the process at a chosen file
 * operation, so that a test can look at what such a death leaves on disk. InstallKillAtIoVfs
 * copies the default VFS, replaces some of its functions and registers the copy as the new
 * default; this has to happen before the database is opened. Open then gives each file a wrapper
 * that passes calls on to the real file. Creating opens, writes, truncates, syncs and deletes are
 * counted first, in one sequence for all files of the process.
 */
#include "kill_at_io_vfs.h"

#include <signal.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>

namespace helper {
namespace {

sqlite3_vfs* g_real = nullptr;
// SQLite keeps pointers to this and to g_methods after registration, so both need static storage.
sqlite3_vfs g_vfs;
sqlite3_io_methods g_methods;
// Counting starts at 1, so 0 never matches and such a run only counts.
long g_killAt = 0;
bool g_tornWrite = false;
long g_count = 0;

// The wrapping file: the real file's storage follows it in the same allocation.
struct File {
  // Must stay the first member: SQLite passes a sqlite3_file pointer that is cast back to File.
  sqlite3_file base;
  sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

// Counts one operation; true when it is the one at which the process dies.
bool Due() { return ++g_count == g_killAt; }

// SIGKILL cannot be caught, so no destructor, exit handler or buffer flush tidies up. The abort
// keeps the noreturn promise should raise return.
[[noreturn]] void Die() {
  raise(SIGKILL);
  std::abort();
}

int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int Read(sqlite3_file* f, void* buf, int n, sqlite3_int64 at) { return Real(f)->pMethods->xRead(Real(f), buf, n, at); }
int Write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
  if (Due()) {
    // A torn write stores the first half, for example 2048 of 4096 bytes; otherwise nothing of the
    // write reaches the file.
    if (g_tornWrite) Real(f)->pMethods->xWrite(Real(f), buf, n / 2, at);
    Die();
  }
  return Real(f)->pMethods->xWrite(Real(f), buf, n, at);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (Due()) Die();
  return Real(f)->pMethods->xTruncate(Real(f), size);
}
int Sync(sqlite3_file* f, int flags) {
  // Dies before the real sync. Earlier writes remain readable, as the system's cache outlives the
  // process.
  if (Due()) Die();
  return Real(f)->pMethods->xSync(Real(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
int Lock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
int FileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int deleteFlag) { return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag); }
int Fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
  return Real(f)->pMethods->xFetch(Real(f), at, n, out);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) { return Real(f)->pMethods->xUnfetch(Real(f), at, p); }

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  // Counts any open that may create a file, whether or not the file exists already.
  if ((flags & SQLITE_OPEN_CREATE) != 0 && Due()) Die();
  File* file = reinterpret_cast<File*>(f);
  // The real file's part starts right behind the wrapper, in the space that szOsFile reserves.
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  const int rc = g_real->xOpen(g_real, name, file->real, flags, outFlags);
  // The wrapper is closed only when the real file was opened.
  file->base.pMethods = file->real->pMethods != nullptr ? &g_methods : nullptr;
  return rc;
}

int Delete(sqlite3_vfs*, const char* name, int syncDir) {
  // With a rollback journal, deleting the journal is what commits, so this is a step worth dying
  // at.
  if (Due()) Die();
  return g_real->xDelete(g_real, name, syncDir);
}

int Access(sqlite3_vfs*, const char* name, int flags, int* out) { return g_real->xAccess(g_real, name, flags, out); }
int FullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return g_real->xFullPathname(g_real, name, n, out);
}

}  // namespace

void InstallKillAtIoVfs(long killAt, bool tornWrite) {
  g_killAt = killAt;
  g_tornWrite = tornWrite;
  g_real = sqlite3_vfs_find(nullptr);
  g_vfs = *g_real;
  g_vfs.pNext = nullptr;
  g_vfs.zName = "kill-at-io";
  // SQLite allocates this many bytes per open file: the wrapper plus whatever the real VFS asks
  // for.
  g_vfs.szOsFile = static_cast<int>(sizeof(File)) + g_real->szOsFile;
  g_vfs.xOpen = Open;
  g_vfs.xDelete = Delete;
  g_vfs.xAccess = Access;
  g_vfs.xFullPathname = FullPathname;
  // The rest (randomness, sleep, time, dynamic loading, system calls) is the real file system's.
  std::memset(&g_methods, 0, sizeof g_methods);
  // Version 3 tells SQLite that the shared-memory and fetch entries are present.
  g_methods.iVersion = 3;
  g_methods.xClose = Close;
  g_methods.xRead = Read;
  g_methods.xWrite = Write;
  g_methods.xTruncate = Truncate;
  g_methods.xSync = Sync;
  g_methods.xFileSize = FileSize;
  g_methods.xLock = Lock;
  g_methods.xUnlock = Unlock;
  g_methods.xCheckReservedLock = CheckReservedLock;
  g_methods.xFileControl = FileControl;
  g_methods.xSectorSize = SectorSize;
  g_methods.xDeviceCharacteristics = DeviceCharacteristics;
  g_methods.xShmMap = ShmMap;
  g_methods.xShmLock = ShmLock;
  g_methods.xShmBarrier = ShmBarrier;
  g_methods.xShmUnmap = ShmUnmap;
  g_methods.xFetch = Fetch;
  g_methods.xUnfetch = Unfetch;
  // The 1 makes this the default VFS, used by every later open that names none.
  sqlite3_vfs_register(&g_vfs, 1);
}

long CountedIoOperations() { return g_count; }

}  // namespace helper

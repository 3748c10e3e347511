#include "DiskFullVfs.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstring>
#include <mutex>
#include <sqlite3.h>

namespace {

sqlite3_vfs* g_real = nullptr;  // the default VFS the shim forwards to
sqlite3_vfs g_vfs;
sqlite3_io_methods g_methods;
std::mutex g_mu;
QByteArray g_folder;  // with a trailing '/'; empty: nothing is watched
std::atomic<bool> g_full{false};
std::atomic<int> g_refused{0};

// Ours first, the real VFS's file right behind it.
struct ShimFile {
    sqlite3_file base;
    bool watched;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f)->real(); }

int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int Read(sqlite3_file* f, void* buf, int n, sqlite3_int64 at) { return Real(f)->pMethods->xRead(Real(f), buf, n, at); }
int Write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at)
{
    if (g_full && reinterpret_cast<ShimFile*>(f)->watched) {
        ++g_refused;
        return SQLITE_FULL;
    }
    return Real(f)->pMethods->xWrite(Real(f), buf, n, at);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) { return Real(f)->pMethods->xTruncate(Real(f), size); }
int Sync(sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); }
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
int Lock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CheckLock(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
int Control(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int Device(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out)
{
    return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) { return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags); }
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int del) { return Real(f)->pMethods->xShmUnmap(Real(f), del); }
int Fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) { return Real(f)->pMethods->xFetch(Real(f), at, n, out); }
int Unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) { return Real(f)->pMethods->xUnfetch(Real(f), at, p); }

int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags)
{
    auto* shim = reinterpret_cast<ShimFile*>(f);
    shim->base.pMethods = nullptr;
    const int rc = g_real->xOpen(g_real, name, shim->real(), flags, outFlags);
    if (rc != SQLITE_OK || !shim->real()->pMethods)
        return rc;
    {
        std::lock_guard lk(g_mu);
        shim->watched = name && !g_folder.isEmpty() && QByteArray(name).startsWith(g_folder);
    }
    g_methods.iVersion = shim->real()->pMethods->iVersion;
    shim->base.pMethods = &g_methods;
    return rc;
}

int Delete(sqlite3_vfs*, const char* name, int sync) { return g_real->xDelete(g_real, name, sync); }
int Access(sqlite3_vfs*, const char* name, int flags, int* out) { return g_real->xAccess(g_real, name, flags, out); }
int FullPath(sqlite3_vfs*, const char* name, int n, char* out) { return g_real->xFullPathname(g_real, name, n, out); }
void* DlOpen(sqlite3_vfs*, const char* name) { return g_real->xDlOpen(g_real, name); }
void DlError(sqlite3_vfs*, int n, char* out) { g_real->xDlError(g_real, n, out); }
void (*DlSym(sqlite3_vfs*, void* h, const char* sym))(void) { return g_real->xDlSym(g_real, h, sym); }
void DlClose(sqlite3_vfs*, void* h) { g_real->xDlClose(g_real, h); }
int Randomness(sqlite3_vfs*, int n, char* out) { return g_real->xRandomness(g_real, n, out); }
int Sleep(sqlite3_vfs*, int us) { return g_real->xSleep(g_real, us); }
int CurrentTime(sqlite3_vfs*, double* out) { return g_real->xCurrentTime(g_real, out); }
int LastError(sqlite3_vfs*, int n, char* out) { return g_real->xGetLastError(g_real, n, out); }
int CurrentTime64(sqlite3_vfs*, sqlite3_int64* out) { return g_real->xCurrentTimeInt64(g_real, out); }

// Registered once and never taken away: a connection opened through it may outlive the object.
void RegisterOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_real = sqlite3_vfs_find(nullptr);
        g_vfs = *g_real;
        g_vfs.iVersion = 2;
        g_vfs.szOsFile = int(sizeof(ShimFile)) + g_real->szOsFile;
        g_vfs.zName = "vemra-diskfull";
        g_vfs.pNext = nullptr;
        g_vfs.xOpen = Open;
        g_vfs.xDelete = Delete;
        g_vfs.xAccess = Access;
        g_vfs.xFullPathname = FullPath;
        g_vfs.xDlOpen = DlOpen;
        g_vfs.xDlError = DlError;
        g_vfs.xDlSym = DlSym;
        g_vfs.xDlClose = DlClose;
        g_vfs.xRandomness = Randomness;
        g_vfs.xSleep = Sleep;
        g_vfs.xCurrentTime = CurrentTime;
        g_vfs.xGetLastError = LastError;
        g_vfs.xCurrentTimeInt64 = CurrentTime64;
        g_methods = sqlite3_io_methods{3,        Close,    Read,      Write,   Truncate, Sync,     FileSize,
                                       Lock,     Unlock,   CheckLock, Control, SectorSize, Device, ShmMap,
                                       ShmLock,  ShmBarrier, ShmUnmap, Fetch,  Unfetch};
        sqlite3_vfs_register(&g_vfs, 0);
    });
}

} // namespace

DiskFullVfs::DiskFullVfs(const QString& folder)
{
    RegisterOnce();
    QString dir = QFileInfo(folder).absoluteFilePath();
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (!canonical.isEmpty())
        dir = canonical;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    {
        std::lock_guard lk(g_mu);
        g_folder = QFile::encodeName(dir);
    }
    g_full = false;
    g_refused = 0;
    sqlite3_vfs_register(&g_vfs, 1);
}

DiskFullVfs::~DiskFullVfs()
{
    g_full = false;
    {
        std::lock_guard lk(g_mu);
        g_folder.clear();
    }
    sqlite3_vfs_register(g_real, 1);
}

void DiskFullVfs::SetFull(bool full)
{
    if (full)
        g_refused = 0;
    g_full = full;
}

int DiskFullVfs::Refused() const { return g_refused; }

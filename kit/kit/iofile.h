// Byte streams of the kit. Every encoder writes through a CxFile, so the same
// code writes to a C file in the program and to memory in tests. Preserve this
// property: no operating system type in this header; what touches the system
// (paths, 64-bit offsets, the replacing file) lives in iofile_<os>.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CxFile {
public:
    virtual ~CxFile() = default;

    // Writes count items of size bytes; returns the number of whole items written.
    virtual size_t Write(const void* buffer, size_t size, size_t count) = 0;
    // Reads up to count items of size bytes; returns the number of whole items read.
    virtual size_t Read(void* buffer, size_t size, size_t count) = 0;
    // origin is SEEK_SET, SEEK_CUR or SEEK_END.
    virtual bool Seek(int64_t offset, int origin) = 0;
    virtual int64_t Tell() = 0;
    virtual int64_t Size() = 0;
    virtual bool Flush() = 0;
    // Flushes and waits until the bytes written so far, in place ones too, are on the disk
    // (the data, not every attribute). A stream with no disk behind it only flushes.
    virtual bool Sync() { return Flush(); }
    virtual bool Eof() = 0;
    // True once an I/O error has happened, or when there is nothing to write to.
    virtual bool Error() = 0;
    virtual bool PutC(uint8_t c) { return Write(&c, 1, 1) == 1; }
    virtual bool Close() = 0;
};

// A stream over a C file. With no file open, writes and puts do nothing and
// Error() is true.
class CxIOFile : public CxFile {
public:
    // Wraps fp (which may be null). The stream closes it only if told to.
    explicit CxIOFile(FILE* fp = nullptr, bool closeFile = false) : m_fp(fp), m_closeFile(closeFile) {}
    ~CxIOFile() override { Close(); }
    CxIOFile(const CxIOFile&) = delete;
    CxIOFile& operator=(const CxIOFile&) = delete;

    // Opens a UTF-8 path with a C mode ("wb"); the stream then owns the file.
    // Fails when a file is already open.
    bool Open(const char* path, const char* mode);
    // Closes the file if the stream owns it; forgets it either way.
    bool Close() override;
    // Opens a UTF-8 path for reading only when it names a regular file of this
    // user's, without following a link at its last name (a path someone else
    // wrote down, such as a recovery note's). Fails with errno (or the system's
    // error) set; ENOENT when nothing is there.
    bool OpenOwnFile(const char* path);
    // Removes path only while it still names the file this stream has open (the
    // same inode; on Windows the open file itself). True when it was removed.
    bool RemoveIfSameFile(const char* path);
    bool IsOpen() const { return m_fp != nullptr; }
    bool OwnsFile() const { return m_closeFile; }
    FILE* GetFile() const { return m_fp; }

protected:
    // Takes an open file that the stream then owns.
    void Adopt(FILE* fp)
    {
        m_fp = fp;
        m_closeFile = true;
    }

public:

    size_t Write(const void* buffer, size_t size, size_t count) override;
    size_t Read(void* buffer, size_t size, size_t count) override;
    bool Seek(int64_t offset, int origin) override;
    int64_t Tell() override;
    int64_t Size() override;
    bool Flush() override;
    // A file that cannot be synced (a pipe) counts as synced.
    bool Sync() override;
    bool Eof() override;
    bool Error() override;

private:
    FILE* m_fp;
    bool m_closeFile;
};

// A file written beside its target and renamed over it only when every write,
// the flush and the close succeeded, so a failed save leaves the old file as it
// was. Writes go to a private temporary file with a short hidden name in the
// target's folder; a target reached through a symbolic link is written where the
// link points, and a dangling link gets its target created; a link another user
// left in a sticky world-writable folder (such as /tmp) is refused at any step of
// the path, as the kernel's protected_symlinks does. Where a rename would
// change what the user had (other hard links, another owner) or the folder takes
// no new file while the file may be written, the whole copy is written over the
// file in place at Commit instead. A file whose mode lets no one (or not this
// user) write it is refused, as an editor refuses it, root included.
class CxReplacingFile : public CxIOFile {
public:
    CxReplacingFile() = default;
    // Discards what was not committed.
    ~CxReplacingFile() override { Discard(); }

    // Creates the temporary file for the UTF-8 path. Fails (with ErrorNumber set)
    // when no copy can be made, the target is not a regular file or is read-only,
    // or the path goes through a planted link (EACCES, ErrorText naming the link).
    bool OpenReplacing(const char* path);
    // Flushes, syncs and closes the temporary file, gives it the target's mode
    // (a new file: 0666 less the umask read at start-up) and renames it over the
    // target, or writes it over the target in place. On a failure the target is
    // left alone (in place: unless the system failed in the middle of the write;
    // the copy is synced first, and where the file system cannot reserve the
    // space the target is not written at all);
    // a copy that holds every byte stays at TemporaryPath() until Discard, a
    // broken one is removed.
    bool Commit();
    // As Commit for a target that must be new: the copy takes the name only where
    // no file has it, even one made a moment ago (EEXIST, ERROR_ALREADY_EXISTS),
    // and is removed on any failure.
    bool CommitAsNew();
    // Closes and removes the temporary file, if any; the target is left alone.
    void Discard();
    // Whether temporary (UTF-8) has the form of a temporary name this class gives
    // for target: a hidden name made from the target's, beside it or in the
    // folder a copy waits in. A name written down elsewhere is trusted no further.
    static bool IsTemporaryFor(const std::string& temporary, const std::string& target);
    // After a failed Commit that kept the whole copy: gives it the new name path
    // (UTF-8), never over an existing file, moving it or else copying it there
    // (another file system). True when path now holds the copy; then nothing is
    // left at TemporaryPath(). Fails with ErrorNumber set.
    bool KeepAs(const char* path);
    // While the file is open: whether the temporary file has lost its last name
    // (its folder was deleted, or someone removed it), so nothing could be kept.
    bool TemporaryUnlinked() const;
    // The system's number for the first failure (errno here, GetLastError on
    // Windows), 0 if none.
    int ErrorNumber() const { return m_errno; }
    // The system's own words for that failure, to show the user; empty if none.
    const std::string& ErrorText() const { return m_errorText; }
    // Whether the first failure is this class's own refusal (a planted link),
    // which ErrorText names better than the system's words for ErrorNumber.
    bool RefusedOnItsOwn() const { return m_refused; }
    const std::string& TargetPath() const { return m_target; }
    const std::string& TemporaryPath() const { return m_temporary; }

private:
    // Keeps the first failure and its text; always false.
    bool Fail(int err);

    std::string m_target;
    std::string m_temporary;
    int m_mode = 0;
    // Commit writes over the target instead of renaming.
    bool m_inPlace = false;
    int m_errno = 0;
    std::string m_errorText;
    bool m_refused = false;
};

// A growable stream in memory, for tests and benchmarks. A write limit makes
// it fail like a full disk.
class CxMemFile : public CxFile {
public:
    CxMemFile() = default;

    const std::vector<uint8_t>& Data() const { return m_data; }
    // Writes that would grow the data past limit bytes fail from then on.
    void SetWriteLimit(size_t limit) { m_limit = limit; }

    size_t Write(const void* buffer, size_t size, size_t count) override;
    size_t Read(void* buffer, size_t size, size_t count) override;
    bool Seek(int64_t offset, int origin) override;
    int64_t Tell() override { return static_cast<int64_t>(m_pos); }
    int64_t Size() override { return static_cast<int64_t>(m_data.size()); }
    bool Flush() override { return !m_error; }
    bool Eof() override { return m_pos >= m_data.size(); }
    bool Error() override { return m_error; }
    bool Close() override { return true; }

private:
    std::vector<uint8_t> m_data;
    size_t m_pos = 0;
    size_t m_limit = SIZE_MAX;
    bool m_error = false;
};

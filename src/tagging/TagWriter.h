/* The only code that changes an audio file: a plain C interface over TagLib that refuses any write
 * that would lose other tags or pictures. Text arguments are NUL-terminated UTF-8, paths are
 * file-system paths; a path through a symbolic link writes the file it points to and the link stays.
 * Nothing here throws, and the functions keep no state between calls. Two writes to one file never
 * overlap: the second waits for the first (TagWriteBusy when that takes too long) and then changes
 * the new version. The file is changed by renaming a verified copy over it; only a file with several
 * hard links or in a folder where nothing can be created is changed in place. */
#ifndef AURALENS_TAGGING_TAGWRITER_H
#define AURALENS_TAGGING_TAGWRITER_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__cplusplus)
enum TagWriteResult : uint32_t {
#else
typedef uint32_t TagWriteResult;
enum {
#endif
    /* The change was written and the file read back in the target state. */
    TagWriteOK = 0,
    /* No TagLib file type recognises the file, or it cannot be read. Nothing was touched. */
    TagWriteCannotOpen = 1,
    /* The file is locked or not writable. Nothing was touched. */
    TagWriteReadOnly = 2,
    /* The change cannot be applied, the backup cannot be made, the volume has too little room, or
     * the save failed. When a backup existed it was moved back over the file. */
    TagWriteFailed = 3,
    /* The change would have dropped or altered other tags, pictures or the audio (nothing was
     * written), or the saved file did not read back as intended (with a backup path, the backup was
     * moved back over the file). */
    TagWriteWouldLoseData = 4,
    /* Another writer of this program held the file for longer than a writer waits. Nothing was
     * touched. */
    TagWriteBusy = 5
};

/* Whether TagLib opens the file for writing. Changes nothing. */
bool TagWriterCanWrite(const char* path);

/* Sets the TagLib property `key` (such as "TITLE", "ALBUMARTIST", "TRACKNUMBER") to `value` in every
 * tag of the file; an empty value removes the key. `backupPath` (may be NULL) serves an in-place
 * write: the file is cloned there first and the clone is put back if the save or its check fails;
 * the path must not exist yet. */
TagWriteResult TagWriterSet(const char* path, const char* key, const char* value, const char* backupPath);

/* Sets `count` keys to their values (as TagWriterSet does each) in one verified write: either every
 * change is on disk or none is. A key given twice fails. */
TagWriteResult TagWriterSetMany(const char* path, const char* const* keys, const char* const* values,
                                size_t count, const char* backupPath);

/* Replaces the front cover with `count` bytes of `mimeType` (such as "image/png"); with a count of
 * 0 the front cover is removed. Only the low 32 bits of `count` are used. */
TagWriteResult TagWriterSetCover(const char* path, const void* bytes, size_t count, const char* mimeType,
                                 const char* backupPath);

#ifdef __cplusplus
}
#endif

#endif

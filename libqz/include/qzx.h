/* The compression core's C interface: plain functions over plain records and
 * byte buffers. Every entry point returns a qzx_status; nothing is thrown and
 * no non-local jump crosses it. The core keeps process-wide state and is not
 * safe for concurrent calls: callers serialise every call. */
#ifndef KESTROVA_LIBQZ_QZX_H
#define KESTROVA_LIBQZ_QZX_H

#ifdef __cplusplus
extern "C" {
#endif

enum qzx_status {
  QZX_SUCCESS = 0,
  QZX_ALREADY_PROCESSED = 1,
  QZX_HIGHLY_COMPRESSED = 2,
  QZX_CORRUPT = 3,
  QZX_OUT_OF_MEMORY = 4,
  QZX_INVALID_CALL = 8,
  QZX_FAILED = 9,
  QZX_NOT_STARTED = 10,
  QZX_HEIC_UNSUPPORTED = 11,
  QZX_OVER_CAP = 12
};

/* Creates the library context; 0 when started (or already started), 9 when
 * the context cannot be made. */
int qzx_start(void);

/* Frees the library context; a later qzx_start starts afresh. */
void qzx_stop(void);

/* The core's version text, never null. It lives in a static buffer that each
 * call rewrites: copy it, never free it. */
const char* qzx_version(void);

/* Releases a buffer returned by any qzx_ function; null is allowed. */
void qzx_free(void* buffer);

#ifdef __cplusplus
}
#endif

#endif

/*
 * The HEVC decoder's C interface: a settings record, a callback record through
 * which the decoder takes all its memory, pictures and input samples and hands
 * back pictures and notices, and a handful of calls over one opaque decoder.
 *
 * Every call returns an hevc_error_t: 0 success, a positive warning (decoding
 * goes on), a negative error. hevc_error_text() gives each code's text.
 */
#ifndef KESTROVA_HEVC_DEC_H
#define KESTROVA_HEVC_DEC_H

#include <stddef.h>
#include <stdint.h>

#include "hevc_sei.h"
#include "hevc_syntax.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t hevc_error_t;

/* The codes the interface calls themselves return. */
enum {
  HEVC_OK = 0,
  HEVC_WARN_NO_FREE_CONTEXT = 7,
  HEVC_ERR_GENERAL = -1000,
  HEVC_ERR_ARGUMENT = -999,
  HEVC_ERR_MEMORY = -997,
  HEVC_ERR_CALLBACKS = -994,
  HEVC_ERR_MT_PARAMS = -899
};

/* Picture status codes beside 0 (tz7_RecPictureInfo.status). */
enum {
  HEVC_PICTURE_HASH_OFF = 8,       /* the hash check was not asked for */
  HEVC_PICTURE_NO_HASH = 15,       /* checked, but the stream gave no hash to compare with */
  HEVC_PICTURE_HASH_MISMATCH = -879
};

/* HevcDecSettings.flags */
enum {
  DEC_FLAG_EXPORT_CTU_DATA = 0x1,
  DEC_FLAG_PARSE_ALL_SEI = 0x2,
  DEC_FLAG_HEADERS_ONLY = 0x4,
  DEC_FLAG_COMPACT_CTU_EXPORT = 0x8,
  DEC_FLAG_NO_WAIT_FOR_I = 0x10,
  DEC_FLAG_KEEP_LEADING = 0x20,
  DEC_FLAG_PARSE_TIMING_SEI = 0x40,
  DEC_FLAG_DISABLE_DEBLOCKING = 0x80,
  DEC_FLAG_DISABLE_SAO = 0x100,
  DEC_FLAG_SKIP_DEBLOCKING_B = 0x400,
  DEC_FLAG_SKIP_SAO_B = 0x800,
  DEC_FLAG_DEFER_DECODING = 0x1000,
  DEC_FLAG_ENABLE_CHECK_PICTURE_HASH = 0x2000
};

/* The size every settings call insists on. */
#define HEVC_DEC_SETTINGS_SIZE 232

typedef struct HevcDecThreadGroup {
  uint8_t num_threads; /* 0: one per processor */
  uint8_t reserved0[7];
  uint64_t aff_masks[4]; /* a 256-bit processor mask; all zero: no mask */
  uint8_t reserved1[8];
} HevcDecThreadGroup;

typedef struct HevcDecMtSettings {
  uint8_t disable; /* nonzero: no worker threads, work runs in hevc_dec_process */
  uint8_t num_groups;
  uint8_t reserved0;
  uint8_t num_frames; /* pictures decoded at the same time */
  uint8_t max_frames; /* picture contexts in the ring */
  uint8_t num_wf_lines;
  uint8_t reserved1[2];
  int32_t num_input_units; /* slice decoders per picture */
  uint32_t flags;
  HevcDecThreadGroup group[4];
} HevcDecMtSettings;

typedef struct HevcDecSettings {
  int32_t size; /* HEVC_DEC_SETTINGS_SIZE */
  uint32_t flags;
  int32_t output_delay;
  int16_t stride_minus_width;
  uint8_t force_output;
  uint8_t reserved0;
  HevcDecMtSettings mt;
  int32_t disable_cpu_extensions;
  uint8_t reserved1[4];
} HevcDecSettings;

/* One decoded picture. Strides count samples. */
typedef struct tz7_Picture {
  uint16_t width;
  uint16_t height;
  int32_t chroma_format; /* 0 = 4:0:0, 1 = 4:2:0, 2 = 4:2:2 */
  uint8_t luma_bytes;
  uint8_t chroma_bytes;
  uint8_t luma_bit_depth;
  uint8_t chroma_bit_depth;
  uint8_t* plane[3]; /* Y, Cb, Cr */
  int32_t stride[3];
  uintptr_t sample_value; /* the value of the picture's first input sample */
  int32_t allocator_value;
} tz7_Picture;

/* One input buffer holding one NAL unit without its start code. */
typedef struct tz7_MediaSample {
  uint8_t* data; /* 16-byte aligned */
  size_t capacity;
  size_t size;
  uintptr_t value; /* copied into the picture this sample starts */
  uintptr_t reserved[2];
} tz7_MediaSample;

/* The start of a picture's CTU-data export (DEC_FLAG_EXPORT_CTU_DATA). Behind
 * it, at the offsets it gives: one CTU syntax record of ctu_record_bytes per
 * CTU in CTB raster order, one motion block of motion_block_bytes per CTU,
 * and unless compact, 6144 int16 residual samples per CTU (a 64x64 luma
 * array, then 32x32 Cb and 32x32 Cr arrays, each at the transform unit's
 * CTU-relative position; chroma at half the luma position in both
 * directions, so the lower chroma block of a 4:2:2 unit lands on the upper
 * one's place). Units without coded residual leave zeros. The buffer lives
 * as long as the output picture is held. */
typedef struct tz7_CtuExportHeader {
  int32_t decode_number;
  int32_t poc;
  uint16_t compact;
  uint8_t idr;
  uint8_t reserved;
  uint16_t ctb_columns;
  uint16_t ctb_rows;
  uint8_t log2_ctb_size;
  uint8_t chroma_format;
  uint16_t reserved2;
  uint32_t ctu_record_bytes;
  uint32_t motion_block_bytes;
  uint64_t syntax_offset;
  uint64_t motion_offset;
  uint64_t residual_offset; /* 0 in the compact form */
  uint64_t size;            /* of the whole buffer */
  tz7_Sps sps;
  tz7_Pps pps;
  SliceHeader slice; /* the picture's first slice segment */
} tz7_CtuExportHeader;

/* Passed by value with each output picture. */
typedef struct tz7_RecPictureInfo {
  int32_t idr;
  int32_t poc;
  int32_t decode_number;
  int32_t coded_bytes;
  float qp;
  int32_t type; /* slice_type of the first slice: 0 B, 1 P, 2 I */
  uint8_t pps_id;
  uint8_t sps_id;
  uint8_t end_of_bitstream;
  int16_t conf_win_left;
  int16_t conf_win_right;
  int16_t conf_win_top;
  int16_t conf_win_bottom;
  uint8_t output_flag;
  void* ctu_export;
  uintptr_t sample_value;
  hevc_error_t status;
} tz7_RecPictureInfo;

/* Passed by value with each input sample to the sample-sent callback. */
typedef struct tz7_NalInfo {
  uint8_t access_unit_start;
  uint8_t nal_unit_type;
  uint8_t parsed_valid; /* `parsed` holds the unit's record */
  union {
    tz7_Vps vps;
    tz7_Sps sps;
    tz7_Pps pps;
    SliceHeader slice;
    const tz7_SeiListNode* sei; /* SEI units: the unit's messages, in order */
  } parsed;
} tz7_NalInfo;

enum { TZ7_NOTIFY_EVENT = 0, TZ7_NOTIFY_MESSAGE = 1 };

typedef struct tz7_NotifyEvent {
  intptr_t group;
  intptr_t queued_tasks;
} tz7_NotifyEvent;

typedef struct tz7_NotifyMessage {
  hevc_error_t code;
  const char* text;
} tz7_NotifyMessage;

typedef struct tz7_Notification {
  int32_t kind; /* TZ7_NOTIFY_EVENT or TZ7_NOTIFY_MESSAGE */
  union {
    tz7_NotifyEvent event;
    tz7_NotifyMessage message;
  } u;
} tz7_Notification;

/* Memory alloc flags: alignment asked for (16 bytes otherwise). */
enum { HEVC_ALIGN_32 = 0x4, HEVC_ALIGN_64 = 0x8, HEVC_ALIGN_4096 = 0x10 };

typedef void* (*hevc_mem_alloc_fn)(void* ctx, uint32_t flags, size_t size);
typedef int32_t (*hevc_mem_free_fn)(void* ctx, void* block);
typedef tz7_Picture* (*hevc_picture_alloc_fn)(void* ctx, uint16_t width, uint16_t height, uint8_t luma_bytes,
                                              uint8_t chroma_bytes, uint8_t luma_bit_depth, uint8_t chroma_bit_depth,
                                              int32_t chroma_format, int32_t allocator_value);
typedef int32_t (*hevc_picture_free_fn)(void* ctx, tz7_Picture* picture);
typedef tz7_MediaSample* (*hevc_sample_alloc_fn)(void* ctx, size_t capacity);
typedef int32_t (*hevc_sample_grow_fn)(void* ctx, size_t capacity, tz7_MediaSample* sample);
typedef int32_t (*hevc_sample_free_fn)(void* ctx, tz7_MediaSample* sample);
typedef int32_t (*hevc_picture_output_fn)(void* ctx, const tz7_Picture* picture, tz7_RecPictureInfo info);
typedef int32_t (*hevc_sample_sent_fn)(void* ctx, const tz7_MediaSample* sample, tz7_NalInfo info);
typedef int32_t (*hevc_notify_fn)(void* ctx, tz7_Notification notification);

/* The callback record. ctx is passed first to every callback. */
typedef struct HevcDecCallbacks {
  hevc_mem_alloc_fn mem_alloc;
  hevc_mem_free_fn mem_free;
  hevc_picture_alloc_fn picture_alloc;
  hevc_picture_free_fn picture_free;
  hevc_sample_alloc_fn sample_alloc;
  hevc_sample_grow_fn sample_grow;
  hevc_sample_free_fn sample_free;
  hevc_picture_output_fn picture_output; /* required */
  hevc_sample_sent_fn sample_sent;
  hevc_notify_fn notify;
  void* ctx;
} HevcDecCallbacks;

typedef struct MyHevcDecoder MyHevcDecoder;

const char* hevc_error_text(hevc_error_t code);

hevc_error_t hevc_dec_settings_default(HevcDecSettings* settings);
hevc_error_t hevc_dec_settings_check(HevcDecSettings* settings);
hevc_error_t hevc_dec_callbacks_default(HevcDecCallbacks* callbacks);
hevc_error_t hevc_dec_callbacks_check(HevcDecCallbacks* callbacks);

/* settings may be null (defaults); both records may be rewritten by the checks.
 * When a decoder was made, *decoder holds it even if an error is returned, and
 * the caller closes it. */
hevc_error_t hevc_dec_open(MyHevcDecoder** decoder, HevcDecSettings* settings, HevcDecCallbacks* callbacks);
/* The sample belongs to the decoder afterwards unless the call returns
 * HEVC_WARN_NO_FREE_CONTEXT (give it again later) or HEVC_ERR_ARGUMENT. */
hevc_error_t hevc_dec_put_sample(MyHevcDecoder* decoder, tz7_MediaSample* sample, uintptr_t value);
hevc_error_t hevc_dec_process(MyHevcDecoder* decoder, uintptr_t reserved);
hevc_error_t hevc_dec_wait_slot(MyHevcDecoder* decoder);
hevc_error_t hevc_dec_flush(MyHevcDecoder* decoder);
hevc_error_t hevc_dec_wait(MyHevcDecoder* decoder);
hevc_error_t hevc_dec_release_picture(MyHevcDecoder* decoder, const tz7_Picture* picture);
hevc_error_t hevc_dec_release_sample(MyHevcDecoder* decoder, const tz7_MediaSample* sample);
hevc_error_t hevc_dec_close(MyHevcDecoder* decoder);

#ifdef __cplusplus
}
#endif

#endif

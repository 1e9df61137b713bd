/*
 * The SEI messages the decoder knows, as parsed records; the list in which
 * it hands a NAL unit's messages to the user with the sample-sent callback
 * (tz7_NalInfo.parsed.sei); and the block of known messages kept for a
 * picture (tz7_KnownSei).
 *
 * A message is parsed into its record only when the settings ask for it
 * (DEC_FLAG_PARSE_ALL_SEI, or DEC_FLAG_PARSE_TIMING_SEI for picture timing and
 * active parameter sets) and its payload passes the parser; otherwise the list
 * carries its raw payload bytes and the parsed flag is clear.
 */
#ifndef KESTROVA_HEVC_SEI_H
#define KESTROVA_HEVC_SEI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* SEI payload types with a parser. */
enum {
  TZ7_SEI_BUFFERING_PERIOD = 0,
  TZ7_SEI_PICTURE_TIMING = 1,
  TZ7_SEI_FILLER_PAYLOAD = 3,
  TZ7_SEI_USER_DATA_REGISTERED = 4,
  TZ7_SEI_RECOVERY_POINT = 6,
  TZ7_SEI_DISPLAY_ORIENTATION = 47,
  TZ7_SEI_ACTIVE_PARAMETER_SETS = 129,
  TZ7_SEI_DECODING_UNIT_INFO = 130,
  TZ7_SEI_DECODED_PICTURE_HASH = 132,
  TZ7_SEI_MASTERING_DISPLAY = 137,
  TZ7_SEI_CONTENT_LIGHT_LEVEL = 144,
  TZ7_SEI_ALTERNATIVE_TRANSFER = 147
};

/* tz7_SeiMessageInfo.flags and tz7_SeiListNode.flags */
enum {
  TZ7_SEI_SUFFIX = 1 << 0,     /* came in a suffix SEI NAL unit */
  TZ7_SEI_FIRST_HELD = 1 << 1, /* first message of a unit held back for its SPS */
  TZ7_SEI_PARSED = 1 << 2      /* the payload is the parsed record */
};

/* One message as the decoder keeps it beside its payload. The payload type
 * is kept whole, so a type above 255 is never taken for a known one. */
typedef struct tz7_SeiMessageInfo {
  uint32_t payload_type;
  uint8_t flags;
} tz7_SeiMessageInfo;

/* Initial CPB removal delays and offsets of one HRD (NAL or VCL). */
typedef struct tz7_SeiCpbRemoval {
  uint32_t initial_cpb_removal_delay[32];
  uint32_t initial_cpb_removal_offset[32];
  uint32_t initial_alt_cpb_removal_delay[32];
  uint32_t initial_alt_cpb_removal_offset[32];
} tz7_SeiCpbRemoval;

/* tz7_SeiBufferingPeriod.flags */
enum { TZ7_SEI_BP_CONCATENATION = 1 << 0, TZ7_SEI_BP_IRAP_CPB_PARAMS = 1 << 1 };

typedef struct tz7_SeiBufferingPeriod {
  uint32_t bp_seq_parameter_set_id;
  uint32_t cpb_delay_offset;
  uint32_t dpb_delay_offset;
  tz7_SeiCpbRemoval nal;
  tz7_SeiCpbRemoval vcl;
  uint32_t au_cpb_removal_delay_delta; /* minus1 + 1 */
  uint8_t flags;
} tz7_SeiBufferingPeriod;

typedef struct tz7_SeiPictureTiming {
  uint8_t pic_struct;
  uint8_t source_scan_type;
  uint8_t duplicate_flag;
  uint8_t du_common_cpb_removal_delay_flag;
  uint16_t num_decoding_units;                    /* minus1 + 1 */
  uint32_t au_cpb_removal_delay;                  /* minus1 + 1 */
  uint32_t pic_dpb_output_delay;
  uint32_t pic_dpb_output_du_delay;
  uint32_t du_common_cpb_removal_delay_increment; /* minus1 + 1 */
  uint16_t num_nalus_in_du[16];                   /* minus1 + 1; the first 16 units */
  uint32_t du_cpb_removal_delay_increment[16];    /* minus1 + 1 */
} tz7_SeiPictureTiming;

typedef struct tz7_SeiFillerPayload {
  uint8_t last_byte;
} tz7_SeiFillerPayload;

/* Registered user data of ITU-T T.35, with the ATSC captions and bar data
 * ("GA94") and the active format description ("DTG1") read out. */
enum { TZ7_SEI_USER_ID_GA94 = 0x47413934, TZ7_SEI_USER_ID_DTG1 = 0x44544731 };

typedef struct tz7_SeiCaption {
  uint8_t cc_valid;
  uint8_t cc_type;
  uint8_t cc_data_1;
  uint8_t cc_data_2;
} tz7_SeiCaption;

typedef struct tz7_SeiUserDataRegistered {
  uint8_t country_code;
  uint8_t country_code_extension;
  uint16_t provider_code;
  uint32_t user_identifier;
  uint8_t user_data_type_code; /* GA94 */
  uint8_t cc_count;            /* GA94 type 3 */
  tz7_SeiCaption captions[31];
  uint8_t bar_flags[4];        /* GA94 type 6: top, bottom, left, right */
  uint16_t bar_values[4];
  uint8_t active_format_flag;  /* DTG1 */
  uint8_t active_format;
} tz7_SeiUserDataRegistered;

/* tz7_SeiRecoveryPoint.flags */
enum { TZ7_SEI_RECOVERY_EXACT_MATCH = 1 << 0, TZ7_SEI_RECOVERY_BROKEN_LINK = 1 << 1 };

typedef struct tz7_SeiRecoveryPoint {
  int32_t recovery_poc_cnt;
  uint8_t flags;
} tz7_SeiRecoveryPoint;

typedef struct tz7_SeiDisplayOrientation {
  uint8_t display_orientation_cancel_flag;
  uint8_t hor_flip;
  uint8_t ver_flip;
  uint8_t display_orientation_persistence_flag;
  uint16_t anticlockwise_rotation;
} tz7_SeiDisplayOrientation;

typedef struct tz7_SeiActiveParameterSets {
  uint8_t active_video_parameter_set_id;
  uint8_t self_contained_cvs_flag;
  uint8_t no_parameter_set_update_flag;
  uint8_t num_sps_ids; /* minus1 + 1; at most 16 ids are kept */
  uint8_t active_seq_parameter_set_id[16];
} tz7_SeiActiveParameterSets;

typedef struct tz7_SeiDecodingUnitInfo {
  uint32_t decoding_unit_idx;
  uint32_t du_spt_cpb_removal_delay_increment;
  uint8_t dpb_output_du_delay_present_flag;
  uint32_t pic_spt_dpb_output_du_delay;
} tz7_SeiDecodingUnitInfo;

enum { TZ7_HASH_MD5 = 0, TZ7_HASH_CRC = 1, TZ7_HASH_CHECKSUM = 2 };

/* The hash of each colour component in stream byte order: the 16 bytes of an
 * MD5, or the 2 bytes of a CRC or 4 of a checksum at the start of the 16, the
 * rest zero. Components the payload does not carry stay zero. */
typedef struct tz7_SeiDecodedPictureHash {
  uint8_t hash_type;
  uint8_t hash[3][16];
} tz7_SeiDecodedPictureHash;

typedef struct tz7_SeiMasteringDisplay {
  uint16_t display_primaries_x[3];
  uint16_t display_primaries_y[3];
  uint16_t white_point_x;
  uint16_t white_point_y;
  uint32_t max_display_mastering_luminance;
  uint32_t min_display_mastering_luminance;
} tz7_SeiMasteringDisplay;

typedef struct tz7_SeiContentLightLevel {
  uint16_t max_content_light_level;
  uint16_t max_pic_average_light_level;
} tz7_SeiContentLightLevel;

typedef struct tz7_SeiAlternativeTransfer {
  uint8_t preferred_transfer_characteristics;
} tz7_SeiAlternativeTransfer;

/* One message of a list; the list and what it points to live until the
 * callback that handed it out returns. */
typedef struct tz7_SeiListNode {
  const void* payload;   /* the record when TZ7_SEI_PARSED, else the raw payload */
  uint32_t payload_size; /* bytes at payload */
  uint32_t payload_type;
  uint8_t flags;
  const struct tz7_SeiListNode* next;
} tz7_SeiListNode;

/* tz7_KnownSei.present: which slots hold a record. */
enum {
  TZ7_KNOWN_PICTURE_TIMING = 1 << 0,
  TZ7_KNOWN_BUFFERING_PERIOD = 1 << 1,
  TZ7_KNOWN_RECOVERY_POINT = 1 << 2,
  TZ7_KNOWN_DECODED_PICTURE_HASH = 1 << 3,
  TZ7_KNOWN_ACTIVE_PARAMETER_SETS = 1 << 4,
  TZ7_KNOWN_DECODING_UNIT_INFO = 1 << 5,
  TZ7_KNOWN_MASTERING_DISPLAY = 1 << 6,
  TZ7_KNOWN_CONTENT_LIGHT_LEVEL = 1 << 7,
  TZ7_KNOWN_DISPLAY_ORIENTATION = 1 << 8,
  TZ7_KNOWN_ALTERNATIVE_TRANSFER = 1 << 9
};

/* The parsed messages of an output picture, a slot per known type (the
 * last message of each type wins). Filler and user data have no slot. */
typedef struct tz7_KnownSei {
  uint16_t present;
  tz7_SeiPictureTiming picture_timing;
  tz7_SeiBufferingPeriod buffering_period;
  tz7_SeiRecoveryPoint recovery_point;
  tz7_SeiDecodedPictureHash decoded_picture_hash;
  tz7_SeiActiveParameterSets active_parameter_sets;
  tz7_SeiDecodingUnitInfo decoding_unit_info;
  tz7_SeiMasteringDisplay mastering_display;
  tz7_SeiContentLightLevel content_light_level;
  tz7_SeiDisplayOrientation display_orientation;
  tz7_SeiAlternativeTransfer alternative_transfer;
} tz7_KnownSei;

#ifdef __cplusplus
}
#endif

#endif

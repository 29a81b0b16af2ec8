/* Symbol visibility and C linkage for the public headers. */
#ifndef QUORLAN_EXPORT_H
#define QUORLAN_EXPORT_H

#if defined(__GNUC__)
#define QUORLAN_API __attribute__((visibility("default")))
#else
#define QUORLAN_API
#endif

#ifdef __cplusplus
#define QUORLAN_BEGIN_DECLS extern "C" {
#define QUORLAN_END_DECLS }
#define QUORLAN_NOEXCEPT noexcept
#else
#define QUORLAN_BEGIN_DECLS
#define QUORLAN_END_DECLS
#define QUORLAN_NOEXCEPT
#endif

/* Pins a record's layout: other programs rely on it byte for byte. */
#ifdef __cplusplus
#define QUORLAN_LAYOUT_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define QUORLAN_LAYOUT_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#endif

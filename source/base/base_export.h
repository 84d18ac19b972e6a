#ifndef BASE_BASE_EXPORT_H
#define BASE_BASE_EXPORT_H

// Marks a function that foreign callers reach by its plain name in libwvn_client_core, whatever
// the library's default symbol visibility.
#define BASE_EXPORT __attribute__((visibility("default")))

#endif  // BASE_BASE_EXPORT_H

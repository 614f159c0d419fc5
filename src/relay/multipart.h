#pragma once
// The one-part multipart/form-data body that carries an uploaded file. The file's
// bytes sit between `head` and `tail` and are never copied into them.

#include <string>
#include <string_view>

namespace nvt::relay {

struct MultipartFrame {
  std::string head;          // delimiter, part headers and the empty line after them
  std::string tail;          // CRLF and the closing delimiter
  std::string content_type;  // the request's own Content-Type
};

// True when `field` cannot be written plainly as name="..." and needs the extended,
// percent-encoded form.
bool field_needs_encoding(std::string_view field);

// A file name the form can carry: any text without a NUL byte.
bool valid_file_name(std::string_view file_name);

// Lays out the frame around a file. `media_type` must already be a valid media type,
// `file_name` a valid file name, and `boundary` must not occur in the file.
MultipartFrame multipart_frame(std::string_view boundary, std::string_view field, std::string_view file_name,
                               std::string_view media_type);

// A fresh boundary from the kernel's cryptographic random source (32 random bytes
// written as hex after a short prefix).
std::string random_boundary();

}  // namespace nvt::relay

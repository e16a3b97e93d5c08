/*
 * Checks an address with uriparser and copies out its scheme and rebuilt path; the ranges
 * uriparser returns point into the caller's text, so the Url keeps strings of its own.
 */
#include "widget/view/url.h"

#include <uriparser/Uri.h>

namespace hw::view {

namespace {
std::string rangeText(const UriTextRangeA& range) {
  if (!range.first || !range.afterLast) return {};
  return std::string(range.first, range.afterLast);
}
}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  UriUriA uri;
  const char* errorPos = nullptr;
  const char* first = text.data();
  const char* afterLast = text.data() + text.size();
  if (text.empty()) {
    // An empty reference is valid but names nothing a tap could open.
    return std::nullopt;
  }
  if (uriParseSingleUriExA(&uri, first, afterLast, &errorPos) != URI_SUCCESS) return std::nullopt;
  Url url;
  url.text_ = std::string(text);
  url.scheme_ = rangeText(uri.scheme);
  std::string path;
  // uriparser leaves absolutePath unset when there is a host, so both are tested. Segments c and d
  // give "/c/d" when rooted and "c/d" otherwise; a host with no segments gives "/".
  const bool rooted = uri.absolutePath || uri.hostText.first != nullptr;
  for (const UriPathSegmentA* segment = uri.pathHead; segment; segment = segment->next) {
    if (rooted || segment != uri.pathHead) path.push_back('/');
    path.append(rangeText(segment->text));
  }
  if (rooted && path.empty()) path.push_back('/');
  url.path_ = std::move(path);
  uriFreeUriMembersA(&uri);
  return url;
}

}  // namespace hw::view

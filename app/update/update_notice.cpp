#include "app/update/update_notice.hpp"

#include <string>

#include "app/net/http.hpp"
#include "base/common/text.hpp"

namespace velk::update {
namespace {

// The release notes as the page may show them: every line through the peer-text rule, the line
// breaks kept (the page shows the notes line by line). A line may be as long as the manifest.
std::string notes_text(std::string_view notes) {
  std::string out;
  out.reserve(notes.size());
  for (std::size_t start = 0;;) {
    const std::size_t end = notes.find('\n', start);
    std::string_view line = notes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out += peer_text(line, kManifestCap);
    if (end == std::string_view::npos) return out;
    out += '\n';
    start = end + 1;
  }
}

}  // namespace

Result<Json> update_notice(const settings::Settings& settings, std::string_view /*app_version*/,
                           const std::shared_ptr<net::HttpTransport>& transport) {
  // Redirects are followed, but only to https, and the manifest is read through a cap.
  net::HttpClientOptions options;
  options.timeout = settings.update_timeout;
  options.follow_redirects = true;
  options.redirect_protocols = "https";
  options.transport = settings.transport;
  auto client = transport ? transport->build_client(std::move(options)) : net::build_http_client(std::move(options));
  if (!client) return err("client: " + net::http_error_text(client.error()));

  auto response = client->send(net::HttpRequest::get(settings.update_manifest_url));
  if (!response) return err("update check failed: " + net::http_error_text(response.error()));

  unsigned status = response->status();
  if (status < 200 || status > 299) return err("update check returned " + net::status_text(status));

  auto body = response->read_body(kManifestCap);
  if (!body) {
    if (body.error().kind == net::BodyError::Kind::TooLarge)
      return err("update check failed: manifest exceeds " + std::to_string(kManifestCap) + " bytes");
    return err("update check failed: " + net::http_error_text(body.error().http));
  }

  auto manifest = parse_json(*body);
  if (!manifest) return err("bad manifest: " + manifest.error());

  const Json& value = *manifest;
  if (!value.is_object()) return err("manifest has no version");
  const std::string* version = nullptr;
  if (auto v = value.find("version"); v != value.end()) version = v->get_ptr<const std::string*>();
  if (version == nullptr || version->empty()) return err("manifest has no version");
  std::string notes;
  if (auto n = value.find("notes"); n != value.end())
    if (const std::string* text = n->get_ptr<const std::string*>()) notes = *text;

  Json reply = Json::object();
  // Both texts are the site's own words and reach the page only through the peer-text rule.
  reply["version"] = peer_text(*version);
  reply["notes"] = notes_text(notes);
  reply["download_page"] = settings.download_page_url;
  return reply;
}

}  // namespace velk::update

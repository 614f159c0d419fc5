#include "relay/relay.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>

#include "relay/base64.h"
#include "relay/client.h"
#include "relay/headers.h"
#include "relay/media_type.h"
#include "relay/multipart.h"
#include "relay/path_rule.h"
#include "relay/utf8.h"

namespace nvt::relay {

namespace {

constexpr size_t kUploadLimit = 10'485'760;

bool relayed_method(const std::string& method) {
  return method == "GET" || method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

HeaderList page_headers(Json& headers) {
  HeaderList list;
  list.reserve(headers.size());
  for (auto& [name, value] : headers.items()) list.emplace_back(name, std::move(value.get_ref<std::string&>()));
  return list;
}

std::string take_text(Json& args, const char* key) { return std::move(args.at(key).get_ref<std::string&>()); }

CommandOutcome answer(HttpResult result) {
  if (!result.error.empty()) return CommandError{std::move(result.error)};
  // Member by member, so the body text is moved in rather than copied.
  Json json = Json::object();
  json["status"] = result.status;
  json["body"] = utf8_lossy(result.body);
  return json;
}

// A boundary that does not occur in the file (a clash is astronomically unlikely, but
// checking costs one scan).
std::string boundary_for(const std::string& file) {
  for (;;) {
    std::string boundary = random_boundary();
    if (file.find(boundary) == std::string::npos) return boundary;
  }
}

class Relay {
 public:
  explicit Relay(Config config) : config_(std::move(config)) {}

  // Takes what it needs out of `args`: the body and the header values are moved, not copied.
  void api(Json& args, const Reply& reply) {
    auto url = request_url(config_.origin, args.at("path").get_ref<const std::string&>());
    if (!url) return reply(CommandError{"bad path"});
    std::string method = take_text(args, "method");
    if (!relayed_method(method)) return reply(CommandError{"bad method"});

    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(*url);
    request.headers = forwarded_headers(page_headers(args.at("headers")), HeaderSet::Request);
    if (const auto body = args.find("body"); body != args.end() && body->is_string()) {
      request.body = std::move(body->get_ref<std::string&>());
    }
    client().send(std::move(request), [reply](HttpResult result) { reply(answer(std::move(result))); });
  }

  void upload(Json& args, const Reply& reply) {
    const auto url = request_url(config_.origin, args.at("path").get<std::string>());
    if (!url) return reply(CommandError{"bad path"});
    // Judged on the text first: a file past the limit is refused without decoding it.
    const auto& data = args.at("data").get_ref<const std::string&>();
    const auto size = base64_decoded_size(data);
    if (!size) return reply(CommandError{"bad file"});
    if (*size > kUploadLimit) return reply(CommandError{"file too large"});
    auto file = decode_base64(data);
    if (!file) return reply(CommandError{"bad file"});
    const auto& media_type = args.at("contentType").get_ref<const std::string&>();
    if (!valid_media_type(media_type)) return reply(CommandError{"bad file type"});

    auto frame = multipart_frame(boundary_for(*file), args.at("field").get_ref<const std::string&>(),
                                 args.at("fileName").get_ref<const std::string&>(), media_type);
    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.headers = forwarded_headers(page_headers(args.at("headers")), HeaderSet::Upload);
    request.is_form = true;
    request.content_type = std::move(frame.content_type);
    request.form_head = std::move(frame.head);
    request.form_file = std::move(*file);
    request.form_tail = std::move(frame.tail);
    client().send(std::move(request), [reply](HttpResult result) { reply(answer(std::move(result))); });
  }

 private:
  HttpClient& client() {
    std::call_once(built_, [this] {
      try {
        client_ = std::make_unique<HttpClient>(config_);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "http client could not be built: %s\n", e.what());
        std::abort();
      }
    });
    return *client_;
  }

  const Config config_;
  std::once_flag built_;
  std::unique_ptr<HttpClient> client_;
};

// A failure inside the relay (out of memory, say) is one of its own error texts; every
// handler replies as its last step, so a throw means no reply went out yet.
template <typename Fn>
void guarded(Json& args, const Reply& reply, Fn&& fn) {
  try {
    fn(args, reply);
  } catch (const std::exception&) {
    reply(CommandError{"network"});
  }
}

}  // namespace

void register_commands(CommandTable& table, const Config& config) {
  auto relay = std::make_shared<Relay>(config);
  // `api` only checks the call and queues it for the client's I/O thread, so it runs on
  // the caller's thread; an upload decodes its file and goes to a worker.
  table.add(Command{
      "api",
      {{"method", ArgType::Text},
       {"path", ArgType::Text},
       {"headers", ArgType::TextRecord},
       {"body", ArgType::TextOrNull}},
      [relay](Json args, Reply reply) { guarded(args, reply, [&](Json& a, const Reply& r) { relay->api(a, r); }); },
      true});
  table.add(Command{
      "api_upload",
      {{"path", ArgType::Text},
       {"headers", ArgType::TextRecord},
       {"field", ArgType::Text},
       {"fileName", ArgType::Text},
       {"contentType", ArgType::Text},
       {"data", ArgType::Text}},
      [relay](Json args, Reply reply) { guarded(args, reply, [&](Json& a, const Reply& r) { relay->upload(a, r); }); },
      false});
}

}  // namespace nvt::relay

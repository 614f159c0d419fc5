#include "relay/relay.h"

#include <glib.h>

#include <algorithm>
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
#include "relay/outcome.h"
#include "relay/path_rule.h"
#include "relay/session_mark.h"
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

// The page gets only the fixed text of a failure; the detail goes to the log.
CommandOutcome refusal(Outcome outcome, std::string_view method, std::string_view path) {
  log_failure(outcome, method, path, {});
  return CommandError{std::string(error_text(outcome))};
}

CommandOutcome answer(const HttpResult& result, std::string_view method, std::string_view path) {
  if (result.outcome != Outcome::Answered) {
    log_failure(result.outcome, method, path, result.detail);
    return CommandError{std::string(error_text(result.outcome))};
  }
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
  explicit Relay(Config config) : config_(std::move(config)), mark_(config_.session_mark, config_.origin) {}

  // A signed-in start asks the service first: the connection is opened now, beside the
  // web process's start, instead of after the page's first call.
  void preconnect_if_signed_in() {
    if (mark_.present()) client().preconnect();
  }

  // Takes what it needs out of `args`: the body and the header values are moved, not copied.
  void api(Json& args, const Reply& reply) {
    const auto& path = args.at("path").get_ref<const std::string&>();
    auto url = request_url(config_.origin, path);
    // A refused path may hold anything the caller sent, so the log does not get it.
    if (!url) return reply(refusal(Outcome::BadPath, "api", ""));
    std::string method = take_text(args, "method");
    if (!relayed_method(method)) return reply(refusal(Outcome::BadMethod, "api", path));

    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(*url);
    request.headers = forwarded_headers(page_headers(args.at("headers")), HeaderSet::Request);
    if (const auto body = args.find("body"); body != args.end() && body->is_string()) {
      if (body->get_ref<const std::string&>().size() > kMaxApiBodyBytes) {
        return reply(refusal(Outcome::BodyTooLarge, request.method, path));
      }
      request.body = std::move(body->get_ref<std::string&>());
    }
    const bool signed_in = std::any_of(request.headers.begin(), request.headers.end(), [](const auto& header) {
      return g_ascii_strcasecmp(header.first.c_str(), "authorization") == 0;
    });
    auto done = [this, reply, method = request.method, path, signed_in](const HttpResult& result) {
      if (result.outcome == Outcome::Answered) mark_.answered(signed_in, result.status);
      reply(answer(result, method, path));
    };
    client().send(std::move(request), std::move(done));
  }

  void upload(Json& args, const Reply& reply) {
    const auto& path = args.at("path").get_ref<const std::string&>();
    const auto url = request_url(config_.origin, path);
    if (!url) return reply(refusal(Outcome::BadPath, "upload", ""));
    // Judged on the text first: a file past the limit is refused without decoding it.
    const auto& data = args.at("data").get_ref<const std::string&>();
    const auto size = base64_decoded_size(data);
    if (!size) return reply(refusal(Outcome::BadFile, "upload", path));
    if (*size > kUploadLimit) return reply(refusal(Outcome::FileTooLarge, "upload", path));
    auto file = decode_base64(data);
    if (!file) return reply(refusal(Outcome::BadFile, "upload", path));
    const auto& media_type = args.at("contentType").get_ref<const std::string&>();
    if (!valid_media_type(media_type)) return reply(refusal(Outcome::BadFileType, "upload", path));
    const auto& file_name = args.at("fileName").get_ref<const std::string&>();
    if (!valid_file_name(file_name)) return reply(refusal(Outcome::BadFileName, "upload", path));

    auto frame =
        multipart_frame(boundary_for(*file), args.at("field").get_ref<const std::string&>(), file_name, media_type);
    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.headers = forwarded_headers(page_headers(args.at("headers")), HeaderSet::Upload);
    request.is_form = true;
    request.content_type = std::move(frame.content_type);
    request.form_head = std::move(frame.head);
    request.form_file = std::move(*file);
    request.form_tail = std::move(frame.tail);
    client().send(std::move(request),
                  [reply, path](const HttpResult& result) { reply(answer(result, "upload", path)); });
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
  SessionMark mark_;
  std::once_flag built_;
  std::unique_ptr<HttpClient> client_;
};

// A failure inside the relay (out of memory, say) is one of its own error texts; every
// handler replies as its last step, so a throw means no reply went out yet.
template <typename Fn>
void guarded(Json& args, const Reply& reply, Fn&& fn) {
  try {
    fn(args, reply);
  } catch (const std::exception& e) {
    log_failure(Outcome::NoAnswer, "relay", "", e.what());
    reply(CommandError{std::string(error_text(Outcome::NoAnswer))});
  }
}

}  // namespace

void register_commands(CommandTable& table, const Config& config) {
  auto relay = std::make_shared<Relay>(config);
  relay->preconnect_if_signed_in();
  // `api` only checks the call and queues it for the client's I/O thread, so it runs on
  // the caller's thread; an upload decodes its file and goes to a worker.
  table.add(Command{"api",
                    {{"method", ArgType::Text},
                     {"path", ArgType::Text},
                     {"headers", ArgType::TextRecord},
                     {"body", ArgType::TextOrNull}},
                    [relay](Json args, const Reply& reply) {
                      guarded(args, reply, [&](Json& a, const Reply& r) { relay->api(a, r); });
                    },
                    true});
  table.add(Command{"api_upload",
                    {{"path", ArgType::Text},
                     {"headers", ArgType::TextRecord},
                     {"field", ArgType::Text},
                     {"fileName", ArgType::Text},
                     {"contentType", ArgType::Text},
                     {"data", ArgType::Text}},
                    [relay](Json args, const Reply& reply) {
                      guarded(args, reply, [&](Json& a, const Reply& r) { relay->upload(a, r); });
                    },
                    false});
}

}  // namespace nvt::relay

#include "bridge/bridge.h"

#include <atomic>
#include <exception>

#include "bridge/grant.h"
#include "bridge/message.h"
#include "util/glib_owned.h"
#include "util/main_thread.h"

namespace nvt {

namespace {

constexpr const char* kHandlerName = "nvtBridge";

void unref_reply(WebKitScriptMessageReply* r) { webkit_script_message_reply_unref(r); }
using OwnedReply = Owned<WebKitScriptMessageReply, unref_reply>;

// The last resort when a call could not even be set up: answer it on the spot.
void refuse_directly(WebKitScriptMessageReply* reply, const char* text) noexcept {
  webkit_script_message_reply_return_error_message(reply, text);
}

// Whether a JavaScript string fits the bound, read from its length in UTF-16 units
// without converting the string. A length that cannot be read does not fit.
bool fits_message_bound(JSCValue* text) {
  Ref<JSCValue> length = Ref<JSCValue>::adopt(jsc_value_object_get_property(text, "length"));
  return length && jsc_value_is_number(length.get()) &&
         jsc_value_to_double(length.get()) <= static_cast<double>(kMaxMessageLength);
}

}  // namespace

// Main-thread state that outlives no document: answers for an older document, or
// for a bridge that is gone, are dropped.
struct Bridge::Shared {
  std::uint64_t document = 0;
};

// One page call. Its WebKit objects are only touched, and released, on the GTK thread.
struct Bridge::Call {
  struct PageSide {
    OwnedReply reply;
    Ref<JSCContext> context;
  };

  std::weak_ptr<Shared> bridge;
  std::uint64_t document;
  std::unique_ptr<PageSide> page;  // taken and released on the GTK thread
  std::atomic<bool> answered{false};

  Call(std::weak_ptr<Shared> b, std::uint64_t doc, WebKitScriptMessageReply* reply, JSCContext* context)
      : bridge(std::move(b)),
        document(doc),
        page(new PageSide{OwnedReply(webkit_script_message_reply_ref(reply)), Ref<JSCContext>::share(context)}) {}

  // The last owner may be a worker thread; the WebKit objects still go on the GTK thread.
  ~Call() {
    if (!page) return;
    try {
      post_to_main([side = page.get()] { delete side; });
      static_cast<void>(page.release());
    } catch (...) {
      static_cast<void>(page.release());  // out of memory: leak it rather than free it off the GTK thread
    }
  }

  // Any thread; the first answer wins, later ones are ignored.
  void answer(CommandOutcome outcome, std::shared_ptr<Call> self) {
    if (!take_answer()) return;
    try {
      post_to_main([self = std::move(self), outcome = std::move(outcome)]() mutable { self->deliver(outcome); });
    } catch (...) {
      answered = false;  // nothing went out: the caller may still refuse the call
      throw;
    }
  }

  // True for the one caller that may answer.
  bool take_answer() { return !answered.exchange(true); }

 private:
  void deliver(const CommandOutcome& outcome) {
    std::unique_ptr<PageSide> side = std::move(page);
    auto owner = bridge.lock();
    if (!owner || owner->document != document) return;  // the page that asked is gone
    if (const auto* error = std::get_if<CommandError>(&outcome)) {
      webkit_script_message_reply_return_error_message(side->reply.get(), error->text.c_str());
      return;
    }
    // Results travel as JSON text and are parsed by the page script: converting them
    // to a JavaScript value here would not keep the order of their members.
    const auto text = std::get<Json>(outcome).dump(-1, ' ', false, Json::error_handler_t::replace);
    Ref<JSCValue> value = Ref<JSCValue>::adopt(jsc_value_new_string(side->context.get(), text.c_str()));
    webkit_script_message_reply_return_value(side->reply.get(), value.get());
  }
};

Bridge::Bridge(WebKitWebView* view, const CommandTable& commands, UrlLauncher launcher)
    : view_(view), commands_(commands), launcher_(std::move(launcher)), shared_(std::make_shared<Shared>()) {
  auto* ucm = webkit_web_view_get_user_content_manager(view_);
  const std::string origin_pattern = std::string(kAppOrigin) + "/*";
  const char* allow[] = {origin_pattern.c_str(), nullptr};
  Owned<WebKitUserScript, webkit_user_script_unref> script(
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
  webkit_user_content_manager_add_script(ucm, script.get());

  const std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  message_handler_ = g_signal_connect(ucm, signal.c_str(), G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandlerName, nullptr);
  load_handler_ = g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

Bridge::~Bridge() {
  auto* ucm = webkit_web_view_get_user_content_manager(view_);
  g_signal_handler_disconnect(ucm, message_handler_);
  g_signal_handler_disconnect(view_, load_handler_);
  webkit_user_content_manager_unregister_script_message_handler(ucm, kHandlerName);
  shared_.reset();  // pending answers now find no bridge and are dropped
}

void Bridge::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A new document replaces the old one: its pending calls must not be answered.
  if (event == WEBKIT_LOAD_COMMITTED) ++static_cast<Bridge*>(self)->shared_->document;
}

void Bridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<Bridge*>(self)->handle(value, reply);
}

void Bridge::handle(JSCValue* value, WebKitScriptMessageReply* reply) noexcept {
  // Nothing may unwind through GTK: a failure here refuses the one call.
  std::shared_ptr<Call> call;
  try {
    call = std::make_shared<Call>(shared_, shared_->document, reply, jsc_value_get_context(value));
    dispatch(value, call);
  } catch (...) {
    if (!call || call->take_answer()) refuse_directly(reply, "bridge failure");
  }
}

void Bridge::dispatch(JSCValue* value, const std::shared_ptr<Call>& call) {
  auto refuse = [&](std::string text) { call->answer(CommandError{std::move(text)}, call); };

  // Script messages carry no origin; the view's own document is the caller. The
  // navigation lock keeps every document and frame of this view on the app's origin.
  const char* page_uri = webkit_web_view_get_uri(view_);
  if (!page_uri || !is_app_origin(page_uri)) {
    refuse("bridge calls are only answered for the app's own pages");
    return;
  }

  // The page script sends its message as one JSON text. Its length is read from the
  // JavaScript string itself: an oversized one is refused before it is copied.
  if (!jsc_value_is_string(value)) {
    refuse("invalid bridge message");
    return;
  }
  if (!fits_message_bound(value)) {
    refuse(kMessageTooLarge);
    return;
  }
  OwnedString json_text(jsc_value_to_string(value));
  auto message = json_text ? decode_message(json_text.get()) : BridgeMessage{BadMessage{"invalid bridge message"}};
  if (auto* bad = std::get_if<BadMessage>(&message)) {
    refuse(std::move(bad->text));
  } else if (auto* command = std::get_if<CommandMessage>(&message)) {
    if (!call_allowed(Operation::AppCommand, kMainWindow, page_uri)) {
      refuse("command " + command->name + " not allowed");
    } else {
      run_command(command->name, std::move(command->args), call);
    }
  } else {
    auto& open = std::get<OpenMessage>(message);
    if (!call_allowed(Operation::OpenUrl, kMainWindow, page_uri)) {
      refuse("openLink not allowed");
    } else {
      open_url(open.url, call);
    }
  }
}

void Bridge::run_command(const std::string& name, Json args, const std::shared_ptr<Call>& call) {
  const Command* command = commands_.find(name);
  if (!command) {
    call->answer(CommandError{"command " + name + " not found"}, call);
    return;
  }
  if (auto rejection = check_args(*command, args)) {
    call->answer(CommandError{*rejection}, call);
    return;
  }
  start_command(
      *command, std::move(args), [call](CommandOutcome outcome) { call->answer(std::move(outcome), call); }, pool_);
}

void Bridge::open_url(const std::string& url, const std::shared_ptr<Call>& call) {
  const auto target = url_to_open(url);
  if (!target) {
    call->answer(CommandError{kLinkRefused}, call);
    return;
  }
  launcher_(*target, [call](std::string error) {
    if (error.empty()) {
      call->answer(Json(nullptr), call);
    } else {
      call->answer(CommandError{std::move(error)}, call);
    }
  });
}

}  // namespace nvt

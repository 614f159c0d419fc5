// The bridge, the navigation lock, the content policy and the URL opener, in the real
// web view. Commands here are test doubles registered in the real command table.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "bridge/link_pace.h"
#include "bridge/message.h"
#include "webview_harness.h"

namespace nvt::test {
namespace {

// Counts how often the api_like handler really ran. It is atomic, so the reads here are
// well-defined whichever thread runs the handler.
std::atomic<int> api_like_runs{0};

// echo returns its text, and wait sleeps before returning its tag so that calls can finish out of
// order. fail replies with an error every time. api_like only declares the argument types of an
// API call, so the host's type checks can be probed without doing any work.
CommandTable test_commands() {
  CommandTable table;
  table.add({"echo", {{"text", ArgType::Text}}, [](const Json& args, Reply reply) {
               reply(Json{{"echo", args["text"]}});
             }});
  table.add({"wait", {{"ms", ArgType::Text}, {"tag", ArgType::Text}}, [](const Json& args, Reply reply) {
               // ms arrives as text and is parsed with stoi. The sleep blocks whichever thread
               // runs this command.
               std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(args["ms"].get<std::string>())));
               reply(Json(args["tag"]));
             }});
  // The page receives this CommandError as a rejection, seen in the tests as {"thrown":"boom"}.
  table.add({"fail", {}, [](const Json&, Reply reply) { reply(CommandError{"boom"}); }});
  table.add({"api_like",
             {{"method", ArgType::Text},
              {"path", ArgType::Text},
              {"headers", ArgType::TextRecord},
              {"body", ArgType::TextOrNull}},
             [](const Json&, Reply reply) {
               ++api_like_runs;
               reply(Json{{"status", 200}, {"body", ""}});
             }});
  return table;
}

// Runs as the page's first script. firstSeen is true only if the bridge object and both of its
// functions already exist at that moment.
const std::string kFirstScript =
    "window.firstSeen = typeof window.__hostBridge === 'object' &&"
    " typeof __hostBridge.runCommand === 'function' && typeof __hostBridge.openLink === 'function';";

class BridgeInWebView : public ::testing::Test {
 protected:
  // One table and one harness are shared by the whole suite. The harness gets the table by
  // reference, so teardown deletes the harness first.
  static void SetUpTestSuite() {
    commands_ = new CommandTable(test_commands());
    // no-policy.html is served with the extra false flag; the origin test loads it as a page
    // without a policy. The auto-open link fills the whole viewport, so a click at the view's
    // centre lands on it.
    harness_ = new WebViewHarness(
        *commands_,
        {{"/bridge.html", "text/html", "<!doctype html><title>t</title><script src=\"first.js\"></script><p>hi</p>"},
         {"/first.js", "text/javascript", kFirstScript},
         {"/no-policy.html", "text/html", "<!doctype html><title>no policy</title><p>bare</p>", false},
         {"/auto-open.html", "text/html",
          "<!doctype html><title>auto</title><a id=\"out\" target=\"_blank\" "
          "href=\"https://maps.example.test/?q=clicked\""
          " style=\"position:fixed;inset:0;display:block\">map</a><script src=\"auto-open.js\"></script>"},
         {"/auto-open.js", "text/javascript", "document.getElementById('out').click(); window.clicked = true;"}},
        "/bridge.html");
  }
  static void TearDownTestSuite() {
    delete harness_;
    delete commands_;
  }
  static std::string run(const std::string& body) { return harness_->run(body); }

  static CommandTable* commands_;
  static WebViewHarness* harness_;
};
CommandTable* BridgeInWebView::commands_ = nullptr;
WebViewHarness* BridgeInWebView::harness_ = nullptr;

TEST_F(BridgeInWebView, PresentBeforeThePagesFirstStatementAndAfterReload) {
  EXPECT_EQ(run("return window.firstSeen;"), "true");
  // A reload must inject the bridge again before the new document's first script.
  webkit_web_view_reload(harness_->view());
  harness_->wait_loaded();
  EXPECT_EQ(run("return window.firstSeen;"), "true");
  // Exactly these two keys, so nothing else of the host is reachable through the page object.
  EXPECT_EQ(run("return Object.keys(window.__hostBridge).sort();"), R"(["openLink","runCommand"])");
}

TEST_F(BridgeInWebView, CommandsResolveWithTheirResultOrRejectWithTheirText) {
  // The unknown key `extra` is accepted and ignored. The accented letter and the escaped quotes
  // survive the trip through JSON.
  EXPECT_EQ(run("return await __hostBridge.runCommand('echo', {text: 'héllo \"x\"', extra: 1});"),
            R"({"echo":"héllo \"x\""})");
  EXPECT_EQ(run("return await __hostBridge.runCommand('fail', {});"), R"({"thrown":"boom"})");
}

// The cases cover a trailing space or different case in the command name, missing headers, a
// non-text header value, a numeric path and a body that is neither text nor null. Each refusal
// must name the offending part.
TEST_F(BridgeInWebView, UnknownNamesAndBadArgumentsAreRejectedWithoutRunning) {
  struct Case {
    const char* call;
    const char* must_contain;
  } cases[] = {
      {"runCommand('echo ', {text: 'a'})", "echo "},
      {"runCommand('ECHO', {text: 'a'})", "ECHO"},
      {"runCommand('api_like', {method: 'GET', path: '/api/x', body: null})", "headers"},
      {"runCommand('api_like', {method: 'GET', path: '/api/x', headers: {a: 1}})", "headers"},
      {"runCommand('api_like', {method: 'GET', path: 7, headers: {}})", "path"},
      {"runCommand('api_like', {method: 'GET', path: '/api/x', headers: {}, body: 5})", "body"},
  };
  for (const auto& c : cases) {
    const std::string out = run(std::string("return await __hostBridge.") + c.call + ";");
    EXPECT_NE(out.find("\"thrown\""), std::string::npos) << c.call << " -> " << out;
    EXPECT_NE(out.find(c.must_contain), std::string::npos) << c.call << " -> " << out;
  }
  // A count of zero proves each refusal came before the handler. The well-formed call that follows
  // must then run it exactly once.
  EXPECT_EQ(api_like_runs.load(), 0);
  EXPECT_EQ(run("return await __hostBridge.runCommand('api_like', {method: 'GET', path: '/api/x', headers: {}});"),
            R"({"status":200,"body":""})");
  EXPECT_EQ(api_like_runs.load(), 1);
}

TEST_F(BridgeInWebView, MalformedMessagesAreRefusedAndTheHostLivesOn) {
  // Straight to the message channel, past the page script: any page code can do this.
  const char* messages[] = {
      "{op: 1}",
      "null",
      "true",
      "42",
      "'command'",
      "[]",
      "{}",
      "{op: null}",
      "{op: ['command']}",
      "{op: {}}",
      "{op: 'command'}",
      "{op: 'command', command: 5}",
      "{op: 'command', command: null}",
      "{op: 'command', command: 'echo', args: 'text'}",
      "{op: 'command', command: 'echo', args: [1]}",
      "{op: 'command', command: 'echo', args: null}",
      "{op: 'open'}",
      "{op: 'open', url: 7}",
      "{op: 'open', url: {}}",
      "{op: 'open', url: ['tel:1']}",
      "{op: 'elsewhere', url: 'tel:1'}",
      // A well-formed message as an object, not as the JSON text the host reads.
      "{op: 'command', command: 'echo', args: {text: 'a'}}",
  };
  for (const char* message : messages) {
    // Each value is posted as a JavaScript value. The host reads only JSON text of the expected
    // shape, so every one of these, including the well-formed object, must reject.
    const auto out = run(std::string("try { return ['resolved', await window.webkit.messageHandlers.nvtBridge"
                                     ".postMessage(") +
                         message + ")]; } catch (e) { return ['refused', String(e)]; }");
    EXPECT_TRUE(out.starts_with(R"(["refused",)")) << message << " -> " << out;
  }
  // None of the malformed 'open' messages may have reached the desktop opener with tel:1.
  EXPECT_TRUE(harness_->opened().empty() || harness_->opened().back() != "tel:1");
  EXPECT_EQ(run("return await __hostBridge.runCommand('echo', {text: 'alive'});"), R"({"echo":"alive"})");
}

TEST_F(BridgeInWebView, DeeplyNestedArgumentsAreRefusedBeforeTheyAreCopied) {
  // nest(n) wraps 'x' in n levels of arrays, so nest(2) is [['x']].
  const std::string nest = "const nest = (n) => { let v = 'x'; for (let i = 0; i < n; ++i) v = [v]; return v; };";
  // At 10000 levels the refusal must mention nesting, which shows it is caught by depth before the
  // value is copied.
  const auto deep = run(nest + "return await __hostBridge.runCommand('echo', {text: 'a', extra: nest(10000)});");
  EXPECT_NE(deep.find("\"thrown\""), std::string::npos) << deep;
  EXPECT_NE(deep.find("nested"), std::string::npos) << deep;
  // Ordinary nesting passes, unknown keys and all.
  EXPECT_EQ(run(nest + "return await __hostBridge.runCommand('echo', {text: 'b', extra: nest(20)});"),
            R"({"echo":"b"})");
}

TEST_F(BridgeInWebView, OversizedMessagesAreRefusedWithTheirOwnText) {
  const std::string bound = std::to_string(kMaxMessageLength);
  // Straight to the channel, past the page script's own check: the host refuses it.
  const auto direct = [&](const std::string& message) {
    // big is exactly kMaxMessageLength characters. Any message that carries it is therefore over
    // the bound: the JSON envelope adds to it, and big + '!' is one character over.
    return run("const big = 'x'.repeat(" + bound + ");" +
               "try { return ['resolved', await window.webkit.messageHandlers.nvtBridge.postMessage(" + message +
               ")]; } catch (e) { return ['refused', e.message]; }");
  };
  EXPECT_EQ(direct("JSON.stringify({op: 'command', command: 'echo', args: {text: big}})"),
            R"(["refused","message too large"])");
  EXPECT_EQ(direct("big + '!'"), R"(["refused","message too large"])");
  // Through the bridge as the page calls it.
  EXPECT_EQ(run("return await __hostBridge.runCommand('echo', {text: 'x'.repeat(" + bound + ")});"),
            R"({"thrown":"message too large"})");
  EXPECT_EQ(run("return await __hostBridge.openLink('https://example.test/' + 'x'.repeat(" + bound + "));"),
            R"({"thrown":"message too large"})");
  // The largest upload's message still goes through: 10 MiB of file data as Base64.
  EXPECT_EQ(run("const r = await __hostBridge.runCommand('echo', {text: 'x'.repeat(14 * 1024 * 1024)});"
                " return r.echo.length;"),
            std::to_string(14 * 1024 * 1024));
}

TEST_F(BridgeInWebView, CallsAreAnsweredInTheOrderTheyFinish) {
  // slow sleeps 400 ms and fast sleeps 20 ms, and each pushes its tag when it settles.
  // ["fast","slow"] shows that answers arrive as each call finishes, not in call order.
  EXPECT_EQ(run(R"(
    const order = [];
    const slow = __hostBridge.runCommand('wait', {ms: '400', tag: 'slow'}).then((t) => order.push(t));
    const fast = __hostBridge.runCommand('wait', {ms: '20', tag: 'fast'}).then((t) => order.push(t));
    await Promise.all([slow, fast]);
    return order;)"),
            R"(["fast","slow"])");
}

TEST_F(BridgeInWebView, AnswersForAReloadedDocumentAreDropped) {
  // The 300 ms call is started and then the document is reloaded. The 500 ms spin outlasts it, so
  // its answer comes back while the new document is showing.
  run("__hostBridge.runCommand('wait', {ms: '300', tag: 'old'}).then((t) => { window.late = t; }); return 1;");
  webkit_web_view_reload(harness_->view());
  harness_->wait_loaded();
  WebViewHarness::spin(500);
  // The old answer must not reach the new document, and the bridge must still answer a fresh call.
  EXPECT_EQ(run("return window.late ?? 'none';"), R"("none")");
  EXPECT_EQ(run("return await __hostBridge.runCommand('echo', {text: 'fresh'});"), R"({"echo":"fresh"})");
}

TEST_F(BridgeInWebView, OpenLinkHandsOnlyAllowedUrlsToTheDesktop) {
  // The refused list covers plain http, bare paths, file, javascript and data URLs, a space in the
  // host, a newline, an upper-case scheme, a malformed https URL, user info before the host,
  // markup inside a tel number and a geo latitude beyond 90.
  const char* allowed[] = {"tel:+254700000001", "https://maps.example.test/?q=1", "mailto:a@b.test", "geo:-1.28,36.82"};
  const char* refused[] = {"http://example.test/",
                           "/etc/passwd",
                           "file:///etc/passwd",
                           "javascript:alert(1)",
                           "data:text/html,x",
                           "https://exa mple.test/",
                           "tel:1\n2",
                           "HTTP://x.test/",
                           "https:/x",
                           "https://bank.test@evil.test/",
                           "tel:<b>0711</b>",
                           "geo:100,0"};
  for (const char* url : allowed) {
    // Json(url).dump() turns the URL into a quoted, escaped JavaScript literal, so "tel:1\n2"
    // reaches the page with a real newline in it.
    EXPECT_EQ(run(std::string("return await __hostBridge.openLink(") + Json(url).dump() + ");"), "null") << url;
  }
  for (const char* url : refused) {
    // One fixed text: the refusal never repeats what the page asked for.
    EXPECT_EQ(run(std::string("return await __hostBridge.openLink(") + Json(url).dump() + ");"),
              R"({"thrown":"link not allowed"})")
        << url;
  }
  // opened() records what reached the desktop in order. It must hold exactly the allowed URLs,
  // unchanged. This assumes no earlier test on this shared harness opened anything.
  ASSERT_EQ(harness_->opened().size(), std::size(allowed));
  for (size_t i = 0; i < std::size(allowed); ++i) EXPECT_EQ(harness_->opened()[i], allowed[i]);
}

TEST_F(BridgeInWebView, MailLinksKeepOnlyRecipientsAndTheirTextFields) {
  // The harness is shared, so opened() may already hold URLs from earlier tests. Only the growth
  // since this point is checked.
  const size_t before = harness_->opened().size();
  EXPECT_EQ(run("return await __hostBridge.openLink("
                "'mailto:a@b.test?attach=/home/u/.ssh/id_rsa&Subject=Hi%20there&X-Evil=1&body=a%26b');"),
            "null");
  ASSERT_EQ(harness_->opened().size(), before + 1);
  // attach and X-Evil are dropped, Subject becomes lowercase subject, and the percent-encoding of
  // both kept fields is passed through as sent.
  EXPECT_EQ(harness_->opened().back(), "mailto:a@b.test?subject=Hi%20there&body=a%26b");
}

// Links at the pace a person follows them: page script that opens many in a row gets
// the first out, and the rest are refused.
TEST(LinkPaceInWebView, ABurstOfLinksLaunchesOne) {
  // A harness of its own with no commands, given kLinkGap so that links are paced.
  CommandTable none;
  WebViewHarness harness(none, {{"/links.html", "text/html", "<!doctype html><title>links</title>"}}, "/links.html", "",
                         kLinkGap);
  // Fifty calls in a tight loop all fall inside one gap. The first opens and the other 49 are
  // refused with "too many links".
  EXPECT_EQ(harness.run(R"(
    const outcomes = {};
    for (let i = 0; i < 50; ++i) {
      let outcome = 'opened';
      try { await __hostBridge.openLink('tel:07110000' + String(i).padStart(2, '0')); }
      catch (e) { outcome = e; }
      outcomes[outcome] = (outcomes[outcome] ?? 0) + 1;
    }
    return outcomes;)"),
            R"({"opened":1,"too many links":49})");
  EXPECT_EQ(harness.opened(), std::vector<std::string>{"tel:0711000000"});
}

// Clicks the middle of the view as a person would: button events handed to the view
// the way GTK hands it the pointer's.
void click_view(WebKitWebView* view) {
  // Sends a press and then a release at the centre of the view, the spot the auto-open link
  // covers.
  GtkWidget* widget = GTK_WIDGET(view);
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
  for (const GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // gdk_event_free releases the event's window, so the window is referenced here to keep the
    // count balanced.
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = gtk_widget_get_allocated_width(widget) / 2.0;
    event->button.y = gtk_widget_get_allocated_height(widget) / 2.0;
    event->button.button = 1;
    gdk_event_set_device(event, pointer);
    gtk_widget_event(widget, event);
    gdk_event_free(event);
    // The spin lets the view handle each event before the next one is sent.
    WebViewHarness::spin(50);
  }
}

TEST_F(BridgeInWebView, NewWindowLinksGoOutOnlyFromAPersonsClick) {
  // The page clicks its own link while it loads: no person's action. (Scripts the test
  // runs through the view's API would count as one.)
  const size_t before = harness_->opened().size();
  // This page's script clicks its own link during load, which is not a person's action.
  harness_->load("/auto-open.html");
  WebViewHarness::spin(300);
  EXPECT_EQ(harness_->opened().size(), before) << "a scripted click opened a link";
  EXPECT_EQ(run("return window.clicked;"), "true");

  click_view(harness_->view());
  // A 3 s deadline in microseconds. The loop spins in 20 ms steps until the click's link shows up
  // in opened().
  const gint64 until = g_get_monotonic_time() + 3'000'000;
  while (harness_->opened().size() == before && g_get_monotonic_time() < until) WebViewHarness::spin(20);
  ASSERT_EQ(harness_->opened().size(), before + 1);
  EXPECT_EQ(harness_->opened().back(), "https://maps.example.test/?q=clicked");
  // Back to the suite's page, so later tests start where they expect to.
  harness_->load("/bridge.html");
}

TEST_F(BridgeInWebView, PolicyBlocksFetchToTheServiceFromPageCode) {
  // The fetch goes to another origin. The policy must refuse it and report connect-src as the
  // violated directive. The 50 ms wait gives the violation event time to arrive.
  const auto out = run(R"(
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
    let outcome = 'fetched';
    try { await fetch('https://127.0.0.1:9/api/x'); } catch (e) { outcome = 'refused'; }
    await new Promise((r) => setTimeout(r, 50));
    return [outcome, violations];)");
  EXPECT_EQ(out, R"(["refused",["connect-src"]])");
}

// A loopback listener that counts who knocks: proof that nothing was even requested.
class Knocks {
 public:
  // Binding to port 0 (sin_port stays zero from the {} initialiser) lets the kernel pick a free
  // loopback port, and getsockname reads that port back for the URL.
  Knocks() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
    }
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
  }
  ~Knocks() { close(fd_); }
  const std::string& url() const { return url_; }
  int count() {
    // The socket is non-blocking, so accept returns -1 once no connection is waiting, which ends
    // the loop. Each accepted connection counts as one knock.
    for (int c; (c = accept(fd_, nullptr, nullptr)) >= 0;) {
      close(c);
      ++count_;
    }
    return count_;
  }

 private:
  int fd_ = -1;
  int count_ = 0;
  std::string url_;
};

TEST_F(BridgeInWebView, TheViewNeverLeavesTheAppOrigin) {
  Knocks elsewhere;
  const std::string before = webkit_web_view_get_uri(harness_->view());
  // A top-level navigation to another origin must leave the view on its current URI.
  run("location.href = " + Json(elsewhere.url() + "top").dump() + "; return 1;");
  WebViewHarness::spin(400);
  EXPECT_EQ(webkit_web_view_get_uri(harness_->view()), before);

  // A sub-frame may not load another origin either, even on a page without a policy.
  harness_->load("/no-policy.html");
  // The no-policy page shows that the origin lock holds without help from the content policy.
  run("const f = document.createElement('iframe'); f.src = " + Json(elsewhere.url() + "frame").dump() +
      "; document.body.append(f); return 1;");
  WebViewHarness::spin(400);
  harness_->load("/bridge.html");

  // window.open of an allowed outside URL goes to the desktop, never into a window.
  run("window.open(" + Json(elsewhere.url() + "popup").dump() + "); return 1;");
  WebViewHarness::spin(200);
  // The count is taken after all three attempts. No accepted connection means none of them sent
  // even a request.
  EXPECT_EQ(elsewhere.count(), 0) << "something was requested from another origin";
  EXPECT_EQ(run("return await __hostBridge.runCommand('echo', {text: 'still here'});"), R"({"echo":"still here"})");
}

TEST_F(BridgeInWebView, ImagesComeOnlyFromTheAppDataAndBlobs) {
  Knocks elsewhere;
  const std::string https_image = "https" + elsewhere.url().substr(4) + "pixel.png";
  const auto out = run(R"(
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
    const load = (src) => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve('loaded');
      img.onerror = () => resolve('refused');
      img.src = src;
    });
    const pixel = await new Promise((resolve) => {
      const c = document.createElement('canvas');
      c.width = c.height = 1;
      c.toBlob(resolve, 'image/png');
    });
    const outcomes = [
      await load('img/icon.png'),
      await load(URL.createObjectURL(pixel)),
      await load('data:image/png;base64,' + btoa(String.fromCharCode(...new Uint8Array(await pixel.arrayBuffer())))),
      await load()" + Json(https_image).dump() +
                       R"(),
    ];
    await new Promise((r) => setTimeout(r, 50));
    return [outcomes, violations];)");
  // App-relative, blob and data images load. The other origin is refused as an img-src violation,
  // and the zero knock count shows it was not even requested.
  EXPECT_EQ(out, R"([["loaded","loaded","loaded","refused"],["img-src"]])");
  EXPECT_EQ(elsewhere.count(), 0) << "an image was requested from another origin";
}

TEST_F(BridgeInWebView, GeolocationIsGrantedToTheAppAndOtherPermissionsDenied) {
  // The host supplies the position itself, so no location service is needed.
  auto* manager = webkit_web_context_get_geolocation_manager(webkit_web_view_get_context(harness_->view()));
  // The handler answers the manager's start with a fixed position. The unary + turns the
  // capture-less lambda into the plain function pointer that G_CALLBACK needs.
  const gulong started = g_signal_connect(manager, "start", G_CALLBACK(+[](WebKitGeolocationManager* m, gpointer) {
                                            auto* where = webkit_geolocation_position_new(-1.2921, 36.8219, 12.0);
                                            webkit_geolocation_manager_update_position(m, where);
                                            webkit_geolocation_position_free(where);
                                            return TRUE;
                                          }),
                                          nullptr);
  EXPECT_EQ(run(R"(
    return await new Promise((resolve) => navigator.geolocation.getCurrentPosition(
      (p) => resolve([p.coords.latitude, p.coords.longitude]),
      (e) => resolve('error ' + e.code), {timeout: 5000}));)"),
            "[-1.2921,36.8219]");
  // Disconnected so that later tests on the shared view do not get this fixed position.
  g_signal_handler_disconnect(manager, started);
  EXPECT_EQ(run("return await Notification.requestPermission();"), R"("denied")");
}

}  // namespace
}  // namespace nvt::test

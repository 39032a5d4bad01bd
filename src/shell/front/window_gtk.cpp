#include "shell/front/window_gtk.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/core.hpp"
#include "shell/log.hpp"
#include "shell/request_headers.hpp"
#include "shell/window_icon.hpp"

#ifndef TESSARINE_AUTOMATION
#define TESSARINE_AUTOMATION 0
#endif

namespace tessarine::shell {
namespace {

constexpr const char* kScheme = "tessarine";
constexpr const char* kOrigin = "tessarine://localhost";
constexpr size_t kMaxBody = 512u * 1024 * 1024;

// A body the stream holds whole and that is no larger than this is read on
// the UI thread without waiting; the rest of a larger one is read
// asynchronously. (WebKit sends no Content-Length with the body.)
constexpr size_t kReadAtOnce = 16 * 1024;
constexpr size_t kReadChunk = 1024 * 1024;

void free_string(gpointer data) { delete static_cast<std::string*>(data); }

void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body,
            const std::string& allow_origin, const Headers& extra = {}) {
  // The answer's bytes are handed over, not copied: a large file read stays
  // off the UI thread's budget.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(), free_string, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  // The page only sees a Content-Type header when it is also set as a header.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  }
  if (!allow_origin.empty()) soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin.c_str());
  for (const auto& [name, value] : extra) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void finish_too_large(WebKitURISchemeRequest* request) {
  finish(request, 413, "text/plain; charset=utf-8", "the request body could not be read or is too large", "");
}

struct PendingReply {
  WebKitURISchemeRequest* request;
  IpcReply reply;
};

// Set once the loop has ended: the view is gone, and answers settled after
// that (the core's closing answers) go nowhere.
std::atomic<bool> loop_ended{false};

gboolean finish_on_ui_thread(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  if (loop_ended) return G_SOURCE_REMOVE;
  finish(pending->request, pending->reply.status, pending->reply.content_type, std::move(pending->reply.body), "",
         pending->reply.headers);
  return G_SOURCE_REMOVE;
}

void free_pending_reply(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  g_object_unref(pending->request);
  delete pending;
}

// Sends an answer back on the UI thread: at once when the call was answered
// there, else through a source that runs ahead of painting and input, so an
// answer never waits for a frame to be drawn.
void reply_on_ui_thread(WebKitURISchemeRequest* request, IpcReply reply) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_HIGH, finish_on_ui_thread, new PendingReply{request, std::move(reply)},
                             free_pending_reply);
}

// Reads what the stream can give without blocking, at most kReadAtOnce bytes
// and a little more. True when that was the whole body; false leaves the rest
// (or a failure) to the asynchronous read.
bool read_at_once(GInputStream* in, std::string& body) {
  if (!G_IS_POLLABLE_INPUT_STREAM(in) || !g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(in))) return false;
  char buf[4096];
  while (body.size() <= kReadAtOnce) {
    GError* error = nullptr;
    gssize n = g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(in), buf, sizeof buf, nullptr, &error);
    if (n < 0) {
      g_error_free(error);
      return false;
    }
    if (n == 0) return true;
    body.append(buf, static_cast<size_t>(n));
  }
  return false;
}

// A body being read asynchronously, chunk by chunk, into the call.
struct BodyRead {
  ShellCore* core;
  WebKitURISchemeRequest* request;
  GInputStream* stream;
  IpcRequest call;
  std::vector<char> chunk = std::vector<char>(kReadChunk);
};

void end_body_read(BodyRead* read) {
  g_object_unref(read->stream);
  g_object_unref(read->request);
  delete read;
}

void start_call(ShellCore& core, WebKitURISchemeRequest* request, IpcRequest call) {
  if (call.body.capacity() - call.body.size() < kIpcBodySpare) call.body.reserve(call.body.size() + kIpcBodySpare);
  g_object_ref(request);
  core.handle_ipc(std::move(call), [request](IpcReply reply) { reply_on_ui_thread(request, std::move(reply)); });
}

void on_body_chunk(GObject* source, GAsyncResult* result, gpointer data) {
  auto* read = static_cast<BodyRead*>(data);
  gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
  if (n > 0 && read->call.body.size() + static_cast<size_t>(n) <= kMaxBody) {
    read->call.body.append(read->chunk.data(), static_cast<size_t>(n));
    g_input_stream_read_async(read->stream, read->chunk.data(), read->chunk.size(), G_PRIORITY_DEFAULT, nullptr,
                              on_body_chunk, read);
    return;
  }
  if (n == 0) {
    start_call(*read->core, read->request, std::move(read->call));
  } else {
    finish_too_large(read->request);
  }
  end_body_read(read);
}

class WindowFrontEnd : public FrontEnd {
 public:
  std::string prepare() override {
    // Names the window class after the desktop entry.
    g_set_prgname("tessarine");
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
    return kOrigin;
  }

  int run(ShellCore& core) override {
    core_ = &core;
    const WindowConfig& wc = core.context().config.window;
    // The web engine writes the page's console lines (a service answer that
    // failed to parse among them) to standard error itself.
    escape_standard_error();

    WebKitWebContext* context = webkit_web_context_new();
    // One page from our own scheme and no navigation: the engine's memory
    // caches of earlier pages and resources would only hold what is already
    // in use, so the window runs without them.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request, this, nullptr);
#if TESSARINE_AUTOMATION
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
#endif

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string script = core.page_script();
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                         "is-controlled-by-automation", TESSARINE_AUTOMATION ? TRUE : FALSE, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), wc.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), wc.width, wc.height);
    gtk_window_set_resizable(GTK_WINDOW(window_), wc.resizable);
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(core.context().window_icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               kWindowIconSize, kWindowIconSize, kWindowIconSize * 4, nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroy), this);

    std::string start = std::string(kOrigin) + "/" + wc.url;
    webkit_web_view_load_uri(view_, start.c_str());
    gtk_widget_show_all(window_);
    gtk_main();
    loop_ended = true;

    g_object_unref(content);
    g_object_unref(context);
    return 0;
  }

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<WindowFrontEnd*>(data);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::string_view p = path != nullptr ? path : "";
    if (method != nullptr && std::strcmp(method, "POST") == 0 && p.rfind("/ipc/", 0) == 0) {
      self->handle_ipc(request, p.substr(5));
      return;
    }
    if (method != nullptr && std::strcmp(method, "OPTIONS") == 0) {
      finish(request, 204, "", "", kOrigin);
      return;
    }
    AssetResponse a = self->core_->serve(webkit_uri_scheme_request_get_uri(request));
    finish(request, a.status, a.status == 200 ? a.content_type : "text/plain; charset=utf-8", std::move(a.body),
           a.allow_origin);
  }

  void handle_ipc(WebKitURISchemeRequest* request, std::string_view encoded_command) {
    IpcRequest call;
    call.command = percent_decode_lossy(encoded_command);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      soup_message_headers_foreach(headers, collect_header, &call.headers);
    }
    if (auto it = call.headers.find("tessarine-invoke-key"); it != call.headers.end()) call.invoke_key = it->second;
    if (auto it = call.headers.find("content-type"); it != call.headers.end())
      call.raw = it->second.rfind("application/octet-stream", 0) == 0;
    // Local means the calling page is one we served ourselves.
    WebKitWebView* caller = webkit_uri_scheme_request_get_web_view(request);
    const char* page = caller != nullptr ? webkit_web_view_get_uri(caller) : nullptr;
    std::string page_uri = page != nullptr ? page : "";
    call.origin = CallOrigin{page_uri.rfind(std::string(kOrigin) + "/", 0) == 0, page_uri};
    std::size_t declared = 0;
    bool known_size = false;
    if (auto it = call.headers.find("content-length"); it != call.headers.end()) {
      const char* end = it->second.data() + it->second.size();
      known_size = std::from_chars(it->second.data(), end, declared).ptr == end;
    }
    if (known_size && declared > kMaxBody) {
      finish_too_large(request);
      return;
    }

    GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
    if (in == nullptr) {
      start_call(*core_, request, std::move(call));
      return;
    }
    if (known_size) call.body.reserve(declared + kIpcBodySpare);
    if (read_at_once(in, call.body)) {
      g_object_unref(in);
      start_call(*core_, request, std::move(call));
      return;
    }
    g_object_ref(request);
    auto* read = new BodyRead{core_, request, in, std::move(call)};
    g_input_stream_read_async(in, read->chunk.data(), read->chunk.size(), G_PRIORITY_DEFAULT, nullptr, on_body_chunk,
                              read);
  }

  static void collect_header(const char* name, const char* value, gpointer data) {
    std::string n = name;
    for (char& c : n) c = static_cast<char>(g_ascii_tolower(c));
    // Decoded once, by the rule every front end applies to a call's headers.
    static_cast<Headers*>(data)->insert_or_assign(n, decode_header_value(value));
  }

  // The window shows only our own page: navigations elsewhere (a dropped
  // file outside the drop zone, a stray link) are refused.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(req);
    if (uri != nullptr && std::string_view(uri).rfind(std::string(kOrigin) + "/", 0) != 0 &&
        std::string_view(uri) != kOrigin && std::string_view(uri) != "about:blank") {
      log(LogLevel::warn, std::string("refused to navigate the window to ") + uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  static void on_view_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<WindowFrontEnd*>(data);
    if (self->window_ != nullptr) gtk_widget_destroy(self->window_);
  }

  static void on_window_destroy(GtkWidget*, gpointer data) {
    static_cast<WindowFrontEnd*>(data)->window_ = nullptr;
    gtk_main_quit();
  }

#if TESSARINE_AUTOMATION
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<WindowFrontEnd*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    const AppContext& context = self->core_->context();
    webkit_application_info_set_name(info, context.config.product_name.c_str());
    const SemanticVersion& v = context.package.version;
    webkit_application_info_set_version(info, v.major, v.minor, v.patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
  }

  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<WindowFrontEnd*>(data)->view_;
  }
#endif

  ShellCore* core_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
};

}  // namespace

std::unique_ptr<FrontEnd> make_window_front_end() { return std::make_unique<WindowFrontEnd>(); }

}  // namespace tessarine::shell

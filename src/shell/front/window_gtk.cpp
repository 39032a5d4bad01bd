#include "shell/front/window_gtk.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string>

#include "app_config.hpp"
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

void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body,
            const std::string& allow_origin) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  // The page only sees a Content-Type header when it is also set as a header.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  }
  if (!allow_origin.empty()) soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// `size_hint` (the declared length, or 0) only sizes the buffer up front.
bool read_body(WebKitURISchemeRequest* request, std::string& body, std::size_t size_hint) {
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
  if (in == nullptr) return true;
  if (size_hint > 0 && size_hint <= kMaxBody) body.reserve(size_hint + kIpcBodySpare);
  char buf[64 * 1024];
  bool ok = true;
  for (;;) {
    gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (body.size() + static_cast<size_t>(n) > kMaxBody) {
      ok = false;
      break;
    }
    body.append(buf, static_cast<size_t>(n));
  }
  g_object_unref(in);
  if (ok && body.capacity() - body.size() < kIpcBodySpare) body.reserve(body.size() + kIpcBodySpare);
  return ok;
}

struct PendingReply {
  WebKitURISchemeRequest* request;
  IpcReply reply;
};

gboolean finish_on_ui_thread(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  finish(pending->request, pending->reply.status, pending->reply.content_type, std::move(pending->reply.body), "");
  g_object_unref(pending->request);
  delete pending;
  return G_SOURCE_REMOVE;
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

    WebKitWebContext* context = webkit_web_context_new();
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
    if (auto it = call.headers.find("content-length"); it != call.headers.end()) {
      std::from_chars(it->second.data(), it->second.data() + it->second.size(), declared);
    }
    if (!read_body(request, call.body, declared)) {
      finish(request, 413, "text/plain; charset=utf-8", "the request body could not be read or is too large", "");
      return;
    }
    g_object_ref(request);
    core_->handle_ipc(std::move(call), [request](IpcReply reply) {
      g_idle_add(finish_on_ui_thread, new PendingReply{request, std::move(reply)});
    });
  }

  static void collect_header(const char* name, const char* value, gpointer data) {
    std::string n = name;
    for (char& c : n) c = static_cast<char>(g_ascii_tolower(c));
    // Decoded once, as the loopback host's HTTP library hands values over.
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
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, config::kProductName);
    webkit_application_info_set_version(info, 2, 1, 0);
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

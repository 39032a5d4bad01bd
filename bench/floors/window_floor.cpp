// The floor the window is measured against: the least a GTK 3 + WebKitGTK
// program does to show a page from a custom scheme and answer a fetch over
// it. It serves the files of one folder and answers every POST to /ipc/ with
// its own body at once, on the UI thread. Automation is allowed so WebKitWebDriver
// can drive it as it drives the automation build.
//   window_floor FOLDER
// (WebKitWebDriver passes its own arguments after ours; they are ignored.)

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

namespace {

// Set once from argv[1] before the main loop starts. Request paths are appended to it as they are,
// so "site" with "/app.js" gives "site/app.js".
std::string folder;
WebKitWebView* view = nullptr;
// Set to nullptr by on_destroy, so a later close signal does not destroy the window a second time.
GtkWidget* window = nullptr;

// Finishes `request` with `bytes` as its whole body. The content type is set on the response and
// again as an explicit header. The response and stream are released here; the caller still owns
// its own reference to `bytes` and must drop it.
void answer(WebKitURISchemeRequest* request, int status, const char* type, GBytes* bytes) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Matches on the suffix only, so "/app.min.js" gives text/javascript; any other ending, including
// a path with no extension, is served as octet-stream.
const char* type_of(const std::string& path) {
  auto ends = [&](const char* s) {
    size_t n = std::strlen(s);
    return path.size() >= n && path.compare(path.size() - n, n, s) == 0;
  };
  if (ends(".html")) return "text/html";
  if (ends(".css")) return "text/css";
  if (ends(".js")) return "text/javascript";
  if (ends(".png")) return "image/png";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".woff2")) return "font/woff2";
  return "application/octet-stream";
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  std::string path = webkit_uri_scheme_request_get_path(request);
  // The rfind(..., 0) == 0 test is a prefix check, so "/ipc/x" matches but "/a/ipc/x" does not;
  // every other method or path falls through to file serving.
  if (method != nullptr && std::strcmp(method, "POST") == 0 && path.rfind("/ipc/", 0) == 0) {
    std::string body;
    if (GInputStream* in = webkit_uri_scheme_request_get_http_body(request)) {
      char buf[4096];
      gssize n;
      while ((n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr)) > 0) body.append(buf, static_cast<size_t>(n));
      g_object_unref(in);
    }
    GBytes* echo = g_bytes_new(body.data(), body.size());
    answer(request, 200, "application/json", echo);
    g_bytes_unref(echo);
    return;
  }
  if (path.empty() || path == "/") path = "/index.html";
  gchar* data = nullptr;
  gsize size = 0;
  std::string file = folder + path;
  // Any path containing "..", as well as an unreadable or missing file, gets an empty 404.
  if (path.find("..") != std::string::npos || !g_file_get_contents(file.c_str(), &data, &size, nullptr)) {
    GBytes* none = g_bytes_new_static("", 0);
    answer(request, 404, "text/plain", none);
    g_bytes_unref(none);
    return;
  }
  // Ownership of `data` passes to the GBytes, so it is freed when `bytes` is unreferenced.
  GBytes* bytes = g_bytes_new_take(data, size);
  answer(request, 200, type_of(path), bytes);
  g_bytes_unref(bytes);
}

// Every automation session is handed the one existing view instead of a new one, so WebDriver
// drives the page that was already loaded.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer) { return view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "window-floor");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), nullptr);
}

// A page that calls window.close() destroys the window, and the destroy handler then ends the main
// loop.
void on_view_close(WebKitWebView*, gpointer) {
  if (window != nullptr) gtk_widget_destroy(window);
}

void on_destroy(GtkWidget*, gpointer) {
  window = nullptr;
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    g_printerr("usage: window_floor FOLDER\n");
    return 2;
  }
  folder = argv[1];
  // No arguments are passed to GTK, so the extra arguments WebKitWebDriver appends are never
  // parsed.
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "tessarine", on_request, nullptr, nullptr);
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  // The view is marked as automation-controlled only when WEBKIT_INSPECTOR_SERVER is set in the
  // environment.
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                      g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr, nullptr));
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), nullptr);
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Halvene - Tessarine");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
  webkit_web_view_load_uri(view, "tessarine://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

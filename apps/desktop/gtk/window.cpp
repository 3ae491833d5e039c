/*
 * Builds the main window around one web view and answers what that view asks for. Requests to the
 * application's own scheme either return embedded files or become commands, which go to the
 * dispatcher and are answered later on the main thread. Signal handlers keep the view on its own
 * page, refuse permissions and downloads, and reload or replace a page whose process has ended.
 * They all share one Shell, passed as raw callback data, so it must outlive the window and the web
 * context.
 */
#include "window.hpp"

#include <fmt/format.h>
#include <libsoup/soup.h>

#include <brenvolta_desktop/diagnostics.hpp>
#include <brenvolta_desktop/frontend_files.hpp>
#include <brenvolta_desktop/shell/web_policy.hpp>
#include <brenvolta_desktop/transport.hpp>
#include <brenvolta_desktop/version.hpp>
#include <cstring>
#include <optional>
#include <string>

#include "main_loop.hpp"

namespace brenvolta_desktop_lib::frontend {
// The application icon's PNG sizes; defined by the build's generated embedding.
const FileTable& window_icons();
}  // namespace brenvolta_desktop_lib::frontend

namespace brenvolta_desktop_lib::shell {

namespace {

// The response's body stays in the string it was written into: the bytes
// object owns the string until WebKit has read it.
GBytes* bytes_of(std::string body) {
  // The string is moved to the heap before its data pointer is taken: a short string keeps its
  // bytes inside the object, so a pointer taken earlier would not survive the move.
  auto* owned = new std::string(std::move(body));
  return g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer text) { delete static_cast<std::string*>(text); },
      owned);
}

// Answers a scheme request from memory. The reference to `request` stays with the caller:
// handle_command, which answers later, holds one of its own and drops it afterwards.
void finish(WebKitURISchemeRequest* request, int status, const std::string& media_type,
            std::string body, const std::optional<std::string>& policy = std::nullopt) {
  // The size is read before the body is moved away, since a moved-from string no longer has a
  // dependable length.
  const auto size = static_cast<gint64>(body.size());
  GBytes* bytes = bytes_of(std::move(body));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream holds its own reference to the bytes, as the response does to the stream, so the
  // local references are dropped as soon as they are handed on.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, media_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", media_type.c_str());
  if (policy) soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
  // The response takes ownership of the headers, so they are not freed here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void finish(WebKitURISchemeRequest* request, transport::HttpAnswer answer) {
  finish(request, answer.status, answer.media_type, std::move(answer.body));
}

// Collects the request's body in pieces of up to 16384 bytes, so a body of 40000 bytes takes at
// least three reads. A request without a body gives an empty string.
std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  char chunk[16384];
  for (;;) {
    const gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    body.append(chunk, static_cast<std::size_t>(n));
  }
  g_object_unref(stream);
  return body;
}

// The returned view points into the header's own storage, so it is valid only as long as `headers`
// lives unchanged. Missing headers and a missing name both give none.
std::optional<std::string_view> header(SoupMessageHeaders* headers, const char* name) {
  if (!headers) return std::nullopt;
  const char* value = soup_message_headers_get_one(headers, name);
  if (!value) return std::nullopt;
  return std::string_view(value);
}

// Checks the route, the method, the sender and the dispatcher in that order, and reads the body
// only after all of them have passed. Each refusal finishes the request at once; an accepted
// command is finished later by its responder.
void handle_command(Shell& shell, WebKitURISchemeRequest* request, std::string_view path) {
  const auto command = transport::command_of(path);
  if (!command) {
    finish(request, 404, std::string(transport::kTextType), "not found");
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::strcmp(method, "POST") != 0) {
    finish(request, transport::method_not_allowed());
    return;
  }
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  // The decision takes three facts: whether the request comes from the main view, which page that
  // view shows now, and the Origin header, which may be absent. A view without an address counts
  // as an empty page.
  const char* page = webkit_web_view_get_uri(shell.view);
  const bool from_main = webkit_uri_scheme_request_get_web_view(request) == shell.view;
  if (!web_policy::transport_allowed(from_main, page ? page : "", header(headers, "Origin"))) {
    finish(request, transport::not_allowed(*command));
    return;
  }
  // The dispatcher is created in the setup step, which runs after create_main_window has started
  // to load the page, so a command has to be refused while there is none.
  if (!shell.dispatcher) {
    finish(request, 503, std::string(transport::kTextType), "Kestrulan is starting");
    return;
  }
  auto payload = transport::payload_of(read_body(request), header(headers, "Content-Type"));
  if (!payload) {
    finish(request, 400, std::string(transport::kTextType), payload.error());
    return;
  }
  // The command may be answered after this handler has returned, so the request is kept alive by
  // an extra reference, which the responder's main-loop task releases after finishing it.
  g_object_ref(request);
  dispatch::Responder responder(*command, [request](dispatch::Answer answer) {
    // The answer is converted on the thread that gives it, and only the finished HTTP form crosses
    // to the main loop, where WebKit objects may be touched. The lambda is mutable so that it can
    // move that form out.
    on_main_loop([request, http = transport::http_answer(std::move(answer))]() mutable {
      finish(request, std::move(http));
      g_object_unref(request);
    });
  });
  shell.dispatcher->dispatch({*command, std::move(*payload), std::move(responder)});
}

// Every request to the application's scheme: commands under /ipc/, the
// embedded files otherwise.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A missing or empty path is treated as the root.
  const std::string_view route = path && *path ? path : "/";
  // The whole address is checked before the path is looked at, so a foreign host under the same
  // scheme gets neither files nor commands.
  if (!uri || !web_policy::is_own_address(uri)) {
    finish(request, 404, std::string(transport::kTextType), "not found");
    return;
  }
  if (route.starts_with(transport::kIpcPrefix)) {
    handle_command(shell, request, route);
    return;
  }
  auto served = frontend::serve(*shell.context.files, route, web_policy::kOrigin);
  finish(request, served.status, served.media_type, std::move(served.body), served.policy);
}

// Gives null when the decision carries no action or no request; the callers then treat the address
// as not permitted.
const char* request_uri(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  return request ? webkit_uri_request_get_uri(request) : nullptr;
}

// Returning TRUE tells WebKit that the decision has been made here, by use or ignore; kinds not
// handled here return FALSE and get WebKit's default treatment.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // The view shows nothing but the application's own page: other
      // addresses, and files dropped on the window, are never loaded.
      const char* uri = request_uri(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      if (uri && web_policy::is_own_address(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      // No second web view: web and mail links go to the default application.
      const char* uri = request_uri(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      webkit_policy_decision_ignore(decision);
      // The platform is null until create_main_window has made it. This handler runs on the main
      // thread, so open() calls the system opener directly and doesn't wait; its result is not
      // used.
      if (uri && web_policy::opener_may_open(uri) && shell.platform) {
        (void)shell.platform->open(uri);
      }
      return TRUE;
    }
    // A response whose type the view can't display would otherwise be a candidate for a download.
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);  // nothing is downloaded
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// The page names its interface language ("de-DE") whenever it chooses one;
// it becomes the view's preferred language, which the view's date and time
// fields follow, and the answer tells whether it was taken. The page waits
// for the answer before it shows anything, so its fields are made in that
// language.
gboolean on_page_language(WebKitUserContentManager*, JSCValue* value,
                          WebKitScriptMessageReply* reply, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  bool taken = false;
  // A value that is no string, or a string that is no language tag, leaves the earlier preference
  // in place and is answered with false.
  if (jsc_value_is_string(value) && shell.view) {
    char* text = jsc_value_to_string(value);
    if (web_policy::is_language_tag(text)) {
      // WebKit expects a list that ends in null. The preference belongs to the web context, not to
      // the single view.
      const char* languages[] = {text, nullptr};
      webkit_web_context_set_preferred_languages(webkit_web_view_get_context(shell.view),
                                                 languages);
      taken = true;
    }
    g_free(text);
  }
  // The reply is sent in both cases, because the page holds back its display until it arrives.
  JSCValue* answer = jsc_value_new_boolean(jsc_value_get_context(value), taken);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

// Returning null means that no view is created for a page that asks for a new window.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

// Denies whatever the page asks for, such as camera, location or notifications; TRUE keeps the
// default handler from deciding again.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// Translates WebKit's reason into the one used for the log. A value this switch doesn't know
// counts as a crash.
page_recovery::Reason reason_of(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return page_recovery::Reason::exceeded_memory_limit;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return page_recovery::Reason::terminated_by_api;
    case WEBKIT_WEB_PROCESS_CRASHED:
    default:
      return page_recovery::Reason::crashed;
  }
}

// Behind the message the window holds no page and nothing else to do, so
// every way of closing the message closes the main window (and the message
// with it, and so the program): its button, Escape, the window manager's
// close.
void on_notice_response(GtkDialog* dialog, gint, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  // Destroying the main window leads to on_window_destroyed, which ends the main loop. If that
  // window is already gone, only the message itself is left to destroy.
  gtk_widget_destroy(shell.window ? shell.window : GTK_WIDGET(dialog));
}

// Shows the message without a nested main loop: the function returns at once, and
// on_notice_response handles the closing.
void show_page_notice(Shell& shell) {
  const auto notice = page_recovery::notice(diagnostics::log_dir());
  // The texts are passed through "%s", so a percent sign in them, for example in the log folder's
  // path, is printed and not read as a format. The stock buttons are left out because the close
  // button has its own label.
  GtkWidget* dialog = gtk_message_dialog_new(shell.window ? GTK_WINDOW(shell.window) : nullptr,
                                             GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_NONE, "%s", notice.headline.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", notice.text.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), notice.close_label.c_str(), GTK_RESPONSE_CLOSE);
  gtk_window_set_title(GTK_WINDOW(dialog), shell.context.main_window.title.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(on_notice_response), &shell);
  gtk_widget_show_all(dialog);
}

// The page's web process ended: the page's data is in the database, so the
// page is loaded again, unless it ended once already within the minute.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  // The earlier ends are kept in the shell, so the decision can tell a first end from a repeated
  // one. It is logged before it is carried out.
  const auto response = page_recovery::on_page_end(shell.page_ends, page_recovery::Clock::now());
  diagnostics::log(diagnostics::kError, page_recovery::log_message(reason_of(reason), response));
  if (response == page_recovery::Response::reload) {
    webkit_web_view_reload(view);
  } else {
    // The view would keep showing the ended page as if it still worked.
    gtk_widget_hide(GTK_WIDGET(view));
    show_page_notice(shell);
  }
}

// A second barrier behind the response policy: a download that starts in some other way is
// cancelled at once.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

std::string app_folder_in(const char* base) {
  return (std::filesystem::path(base) / kAppIdentifier).string();
}

WebKitWebContext* make_web_context(Shell& shell) {
  // The page's local storage persists in the user's data folder.
  const std::string data = app_folder_in(g_get_user_data_dir());
  // The web cache gets a subfolder of its own below the application's cache folder, apart from
  // whatever else is kept there.
  const std::string cache =
      (std::filesystem::path(app_folder_in(g_get_user_cache_dir())) / "webview").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  // The context holds its own reference to the data manager.
  g_object_unref(manager);
  const std::string scheme(web_policy::kScheme);
  // The scheme has to be registered before a view of this context loads the page, since the page
  // itself is served through on_scheme_request.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, &shell,
                                         nullptr);
  // Secure and CORS-enabled, so the page's module scripts and fetches work
  // as they do on an https origin.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
  return context;
}

// Every embedded size of the application icon becomes the default icon of the program's
// windows; the window manager picks the size it shows. A size that cannot be read is left out.
void set_default_icons() {
  // The list owns one reference to each picture. Sizes that fail to decompress or to decode are
  // passed over, so the list may end up shorter or even empty.
  GList* icons = nullptr;
  for (const auto& file : frontend::window_icons().files) {
    const auto bytes = frontend::decompress(file);
    if (!bytes) continue;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) continue;
    const bool written = gdk_pixbuf_loader_write(
        loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr);
    // Closing finishes the decoding, so a PNG that was cut short can still fail here. The loader
    // is therefore closed whatever the write returned, and the picture is used only if both steps
    // succeeded.
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The picture belongs to the loader, which is released just below, so the list takes a
    // reference of its own.
    if (pixbuf) icons = g_list_append(icons, g_object_ref(pixbuf));
    g_object_unref(loader);
  }
  gtk_window_set_default_icon_list(icons);
  // GTK keeps its own copy of the list, so this one is freed together with its references.
  g_list_free_full(icons, g_object_unref);
}

// The window pointer is cleared first, so that later focus requests find nothing to raise. Then
// close() releases tasks waiting for a dialog or the opener, and finally the main loop is told to
// stop, which lets run() go on to its shutdown.
void on_window_destroyed(GtkWidget*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  shell.window = nullptr;
  if (shell.platform) shell.platform->close();
  gtk_main_quit();
}

}  // namespace

// Must run on the main thread, before the setup step, which needs shell.platform. The handlers and
// the shell's fields are in place before the page is loaded, because loading at once leads to
// scheme requests and policy decisions that use them.
void create_main_window(Shell& shell) {
  const auto& config = shell.context.main_window;
  WebKitWebContext* context = make_web_context(shell);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, config.developer_tools);
  webkit_settings_set_enable_html5_local_storage(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The name registered here is what the page's script posts to, and it must equal the detail
  // after "::" in the signal below, or on_page_language is never called.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "language",
                                                                         nullptr);
  g_signal_connect(content, "script-message-with-reply-received::language",
                   G_CALLBACK(on_page_language), &shell);
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                   settings, "user-content-manager", content, nullptr));
  // The view keeps its own references to these three objects, so the local ones are released.
  g_object_unref(content);
  g_object_unref(settings);
  g_object_unref(context);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &shell);

  set_default_icons();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window, config.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
  // Only the minimum size is set; the hint mask tells GTK to ignore the other fields of the
  // geometry.
  GdkGeometry limits{};
  limits.min_width = config.min_width;
  limits.min_height = config.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  // The window takes over the view's floating reference, so the view is released together with the
  // window.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), &shell);

  shell.window = window;
  shell.view = view;
  shell.platform = std::make_unique<GtkPlatform>(GTK_WINDOW(window), view, shell.updater);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, app_context::page_address(config).c_str());
}

// May be called from any thread, as run() does for a second launch. The window is checked inside
// the task because it may not exist yet, or may have closed, when the task runs. It is first
// restored from its minimized state and then brought to the front.
void focus_main_window(Shell& shell) {
  on_main_loop([&shell] {
    if (!shell.window) return;
    gtk_window_deiconify(GTK_WINDOW(shell.window));
    gtk_window_present(GTK_WINDOW(shell.window));
  });
}

}  // namespace brenvolta_desktop_lib::shell

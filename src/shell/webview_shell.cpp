#include "shell/webview_shell.h"

#include "base/app_info.h"
#include "commands/command_channel.h"
#include "commands/program_end.h"
#include "platform/console.h"
#include "platform/log.h"
#include "shell/page_assets.h"
#include "shell/window_actions.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <unistd.h>

namespace foldmatch::shell {

namespace {

using commands::Json;

constexpr char const* MAIN_LABEL = "main";
constexpr char const* MESSAGE_HANDLER = "foldmatch";
constexpr int DEFAULT_WIDTH = 1240;
constexpr int DEFAULT_HEIGHT = 780;
constexpr int MIN_WIDTH = 900;
constexpr int MIN_HEIGHT = 500;

#ifdef FOLDMATCH_DEV_PAGE
constexpr char const* START_URI = "http://localhost:1423/";
#else
constexpr char const* START_URI = "foldmatch://app/index.html";
#endif

// Installed before the page's own script: the page subscribes to native events here, and the shell
// dispatches them by calling _dispatch (evaluated by the shell, so the page's policy needs no eval).
constexpr char const* EVENT_BRIDGE_SCRIPT = R"JS((() => {
  const listeners = new Map();
  const shell = {
    listen(name, handler) {
      let set = listeners.get(name);
      if (!set) { set = new Set(); listeners.set(name, set); }
      set.add(handler);
      return () => { set.delete(handler); };
    },
    _dispatch(name, payload) {
      const set = listeners.get(name);
      if (!set) return;
      for (const handler of [...set]) {
        try { handler(payload); } catch (error) { console.error(error); }
      }
    },
  };
  Object.defineProperty(window, "foldmatchShell", { value: Object.freeze(shell) });
})();)JS";

// Runs `work` on the GTK main thread: at once when called there, else queued.
void onMainThread(std::function<void()> work)
{
    auto* heap = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The page opens its own item menu on a right-click, the Menu key and Shift+F10; the web view's menu
// (Cut, Paste, Insert Emoji …) belongs only in its text fields. The page stops a right-click's request
// already; refusing every other request outside editable text here keeps that menu away also when the
// page cannot (while it loads, or after a fault in its script).
gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult* hit, gpointer)
{
    return !webkit_hit_test_result_context_is_editable(hit);
}

// WebKit turns keys into editing commands by passing them through a hidden text view inside the web
// view. That text view answers the Menu key and Shift+F10 with its own menu, at the window's corner,
// beside the page's item menu and acting on its own empty text rather than on the page (its Cut, Copy
// and Paste stay disabled even in the page's text fields). The page handles both keys itself, so that
// menu is switched off; the editing keys pass through the text view as before.
void silenceKeyTranslatorMenu(WebKitWebView* view)
{
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(view)); child; child = gtk_widget_get_next_sibling(child))
        if (GTK_IS_TEXT_VIEW(child))
            gtk_widget_action_set_enabled(child, "menu.popup", FALSE);
}

// Ctrl+Q and Ctrl+W close the window, as in other GTK applications. Application accelerators are
// seen before the web view gets the key, so they work whatever holds the focus.
void installCloseKeys(GtkApplication* app)
{
    static char const* const keys[] = {"<Control>q", "<Control>w", nullptr};
    gtk_application_set_accels_for_action(app, "window.close", keys);
}

// SIGTERM, SIGINT and SIGHUP (a session ending, a service manager, Ctrl+C in the terminal) end the
// program from the watch's thread, not by the window's own way out: GTK's orderly shutdown hands the
// clipboard to the clipboard manager and waits up to 10 s for it while the main loop keeps running, and a
// handler on the main loop waits for whatever the loop is doing. A running file action is stopped first
// at its next safe point and awaited with its bookkeeping, as when the window is closed; a comparison is
// abandoned (it writes nothing) and nothing else is saved. The web view's helper processes end on their
// own once this process is gone.
void watchEndRequests(commands::AppState& state)
{
    // Never destroyed: the process is left with _exit.
    new platform::EndRequestWatch([&state](platform::EndRequest) {
        commands::stopActionsAndWait(state);
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(0);
    });
}

class Shell final : public commands::FrontEnd {
public:
    Shell(commands::AppState& state, ShellOptions options)
        : m_options(options)
        , m_state(state)
        , m_channel(state, *this)
    {
    }

    int run();

    // Any thread. Delivery happens later on the main thread, so a failure cannot be reported back.
    Result<void> emit(std::string_view event, Json const& payload) override
    {
        std::string script = "window.foldmatchShell&&window.foldmatchShell._dispatch(" + commands::dumpJson(Json(event)) + ","
            + commands::dumpJson(payload) + ");";
        onMainThread([this, script = std::move(script)] {
            for (auto const& [label, view] : m_views)
                webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        });
        return {};
    }

    // Task threads only: these wait for the main thread.
    Result<void> setFileClipboard(std::span<std::string const> paths, commands::ClipboardMode mode) override
    {
        std::promise<Result<void>> answer;
        auto future = answer.get_future();
        onMainThread([this, paths, mode, &answer] {
            answer.set_value(setWindowFileClipboard(mainWindow(), paths, mode == commands::ClipboardMode::Cut));
        });
        return future.get();
    }

    Result<void> setTextClipboard(std::string_view text) override
    {
        std::promise<Result<void>> answer;
        auto future = answer.get_future();
        onMainThread([this, text, &answer] { answer.set_value(setWindowTextClipboard(mainWindow(), text)); });
        return future.get();
    }

    Result<std::optional<std::string>> pickFolder(std::string const& title,
        std::optional<std::string> const& start) override
    {
        auto answer = std::make_shared<std::promise<Result<std::optional<std::string>>>>();
        auto future = answer->get_future();
        onMainThread([this, title, start, answer] {
            openFolderChooser(mainWindow(), title, start, [answer](auto result) { answer->set_value(std::move(result)); });
        });
        return future.get();
    }

    Result<std::optional<commands::SaveChoice>> chooseSaveFile(std::string const& title, std::string const& suggestedName,
        std::span<commands::SaveKind const> kinds) override
    {
        auto answer = std::make_shared<std::promise<Result<std::optional<commands::SaveChoice>>>>();
        auto future = answer->get_future();
        std::vector<commands::SaveKind> shown(kinds.begin(), kinds.end());
        onMainThread([this, title, suggestedName, shown, answer] {
            openSaveChooser(mainWindow(), title, suggestedName, shown, [answer](auto result) { answer->set_value(std::move(result)); });
        });
        return future.get();
    }

private:
    // Main thread only; null when the window is closed.
    GtkWindow* mainWindow() const
    {
        auto it = m_windows.find(MAIN_LABEL);
        return it == m_windows.end() ? nullptr : it->second;
    }
    void startup();
    WebKitWebView* createWindow(char const* label, bool automated);
    void setupWindow();
    void onMessage(JSCValue* message, WebKitScriptMessageReply* reply);
    void forwardDrag(char const* event, GtkDropTarget* target, double x, double y, GValue const* files);

    static void onActivate(GtkApplication*, gpointer self);
    static void onPageRequest(WebKitURISchemeRequest* request, gpointer);
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);

    ShellOptions m_options;
    commands::AppState& m_state;
    commands::CommandChannel m_channel;
    GtkApplication* m_app = nullptr;
    WebKitWebContext* m_context = nullptr;
    WebKitNetworkSession* m_network = nullptr;
    WebKitUserContentManager* m_content = nullptr;
    std::map<std::string, GtkWindow*> m_windows; // by label
    std::map<std::string, WebKitWebView*> m_views;
};

void Shell::onPageRequest(WebKitURISchemeRequest* request, gpointer)
{
    char const* path = webkit_uri_scheme_request_get_path(request);
    auto asset = findPageAsset(path ? path : "/");
    if (!asset) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not part of the page: %s", path ? path : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_bytes(asset->bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(asset->bytes)));
    webkit_uri_scheme_response_set_content_type(response, asset->contentType.c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", std::string(PAGE_SECURITY_POLICY).c_str());
    soup_message_headers_append(headers, "Content-Type", asset->contentType.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers); // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// The web view shows the page and nothing else: no navigation elsewhere, no new windows.
gboolean Shell::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view target = uri ? uri : "";
    std::string_view start = START_URI;
    std::string_view origin = start.substr(0, start.find('/', start.find("//") + 2) + 1);
    if (target.starts_with(origin) || target == "about:blank")
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void Shell::onMessage(JSCValue* message, WebKitScriptMessageReply* reply)
{
    char* json = jsc_value_to_json(message, 0);
    std::string text = json ? json : "";
    g_free(json);
    webkit_script_message_reply_ref(reply);
    JSCContext* context = jsc_value_get_context(message);
    g_object_ref(context);
    m_channel.deliver(text, [reply, context](Result<std::string, commands::Rejection> result) {
        // WebKit objects belong to the main thread; task replies arrive on a worker.
        onMainThread([reply, context, result = std::move(result)] {
            if (result) {
                JSCValue* value = jsc_value_new_string(context, result.value().c_str());
                webkit_script_message_reply_return_value(reply, value);
                g_object_unref(value);
            } else {
                webkit_script_message_reply_return_error_message(reply, result.error().text().c_str());
            }
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    });
}

void Shell::forwardDrag(char const* event, GtkDropTarget* target, double x, double y, GValue const* files)
{
    GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(target));
    int scale = gtk_widget_get_scale_factor(widget);
    Json payload = Json::object();
    payload["x"] = x * scale;
    payload["y"] = y * scale;
    if (files) {
        Json paths = Json::array();
        auto* list = static_cast<GdkFileList*>(g_value_get_boxed(files));
        GSList* items = list ? gdk_file_list_get_files(list) : nullptr;
        for (GSList* item = items; item; item = item->next) {
            // Only local files can be compared.
            if (char* path = g_file_get_path(G_FILE(item->data))) {
                paths.push_back(path);
                g_free(path);
            }
        }
        g_slist_free(items);
        payload["paths"] = std::move(paths);
    }
    (void)emit(event, payload); // the window's own emit never fails
}

WebKitWebView* Shell::createWindow(char const* label, bool automated)
{
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "network-session", m_network,
        "user-content-manager", m_content, "is-controlled-by-automation", automated, nullptr));
    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), nullptr);
    silenceKeyTranslatorMenu(view);
    // The page hands the report to clipboard_text; where that fails it writes the clipboard itself,
    // after the native side has answered, by when the click that asked for it may no longer count as a
    // user gesture. Only our own page is ever loaded (see decide-policy), so it may use the clipboard
    // without a prompt.
    webkit_settings_set_javascript_can_access_clipboard(webkit_web_view_get_settings(view), TRUE);

    GtkWidget* window = gtk_application_window_new(m_app);
    gtk_window_set_title(GTK_WINDOW(window), std::string(APP_NAME).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), DEFAULT_WIDTH, DEFAULT_HEIGHT);
    gtk_widget_set_size_request(window, MIN_WIDTH, MIN_HEIGHT);
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));

    GtkDropTarget* drop = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drop), GTK_PHASE_CAPTURE);
    g_signal_connect(drop, "enter", G_CALLBACK(+[](GtkDropTarget* t, double x, double y, gpointer self) {
        static_cast<Shell*>(self)->forwardDrag("drag-enter", t, x, y, nullptr);
        return GDK_ACTION_COPY;
    }), this);
    g_signal_connect(drop, "motion", G_CALLBACK(+[](GtkDropTarget* t, double x, double y, gpointer self) {
        static_cast<Shell*>(self)->forwardDrag("drag-over", t, x, y, nullptr);
        return GDK_ACTION_COPY;
    }), this);
    g_signal_connect(drop, "leave", G_CALLBACK(+[](GtkDropTarget* t, gpointer self) {
        static_cast<Shell*>(self)->forwardDrag("drag-leave", t, 0, 0, nullptr);
    }), this);
    g_signal_connect(drop, "drop", G_CALLBACK(+[](GtkDropTarget* t, GValue const* value, double x, double y, gpointer self) {
        static_cast<Shell*>(self)->forwardDrag("drag-drop", t, x, y, value);
        return TRUE;
    }), this);
    gtk_widget_add_controller(window, GTK_EVENT_CONTROLLER(drop));

    std::string key = label;
    m_windows[key] = GTK_WINDOW(window);
    m_views[key] = view;
    struct Closing {
        Shell* shell;
        std::string label;
        bool automated;
    };
    g_signal_connect_data(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* c = static_cast<Closing*>(data);
        c->shell->m_windows.erase(c->label);
        c->shell->m_views.erase(c->label);
        if (c->automated) {
            g_application_release(G_APPLICATION(c->shell->m_app));
        } else {
            // The program ends with its window: the file action stops now, not after GTK's shutdown,
            // and runWindowProgram's caller waits for it.
            commands::stopActionsForEnd(c->shell->m_state);
        }
    }), new Closing{this, key, automated}, +[](gpointer data, GClosure*) { delete static_cast<Closing*>(data); }, GConnectFlags(0));
    // The automation session closes the page with window.close(); the window goes with it.
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_window_destroy), window);

    webkit_web_view_load_uri(view, START_URI);
    gtk_window_present(GTK_WINDOW(window));
    return view;
}

void Shell::setupWindow()
{
    std::string version = std::string(APP_NAME) + " " + std::string(APP_VERSION);
    platform::logLine(version + " started");
    auto it = m_windows.find(MAIN_LABEL);
    if (it == m_windows.end())
        return;
    gtk_window_set_title(it->second, version.c_str());
}

void Shell::onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self)
{
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(APP_NAME).c_str());
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
        auto* shell = static_cast<Shell*>(self);
        g_application_hold(G_APPLICATION(shell->m_app));
        WebKitWebView* view = shell->createWindow(MAIN_LABEL, true);
        shell->setupWindow();
        return view;
    }), self);
}

void Shell::startup()
{
    m_context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(m_context, std::string(PAGE_SCHEME).c_str(), onPageRequest, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(PAGE_SCHEME).c_str());

    if (m_options.automation) {
        // Automation sessions keep nothing: each test run starts from an empty page storage.
        m_network = webkit_network_session_new_ephemeral();
        webkit_web_context_set_automation_allowed(m_context, TRUE);
        g_signal_connect(m_context, "automation-started", G_CALLBACK(onAutomationStarted), this);
    } else {
        // Persistent, so that the page's stored preferences survive a restart.
        std::string data = std::string(g_get_user_data_dir()) + "/" + std::string(APP_NAME);
        std::string cache = std::string(g_get_user_cache_dir()) + "/" + std::string(APP_NAME);
        m_network = webkit_network_session_new(data.c_str(), cache.c_str());
    }

    m_content = webkit_user_content_manager_new();
    WebKitUserScript* bridge = webkit_user_script_new(EVENT_BRIDGE_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_content, bridge);
    webkit_user_script_unref(bridge);
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content, MESSAGE_HANDLER, nullptr);
    g_signal_connect(m_content, (std::string("script-message-with-reply-received::") + MESSAGE_HANDLER).c_str(),
        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
            static_cast<Shell*>(self)->onMessage(message, reply);
            return TRUE;
        }), this);
}

void Shell::onActivate(GtkApplication*, gpointer data)
{
    auto* self = static_cast<Shell*>(data);
    if (self->m_context)
        return; // a second activation (the program is not single-instance, so this is rare)
    self->startup();
    if (self->m_options.automation) {
        // No window until the automation session asks for one; stay alive meanwhile.
        g_application_hold(G_APPLICATION(self->m_app));
        return;
    }
    self->createWindow(MAIN_LABEL, false);
    self->setupWindow();
}

int Shell::run()
{
    // The window's X11 class (WM_CLASS) is made from the program name: naming it after the application
    // id ties the window to the desktop entry of that name, so docks show its icon and name.
    g_set_prgname(APP_ID);
    if (!gtk_init_check()) {
        platform::logLine("FATAL: cannot open the display (GTK could not be initialised)");
        return 1;
    }
    m_app = gtk_application_new(APP_ID, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(m_app, "activate", G_CALLBACK(onActivate), this);
    installCloseKeys(m_app);
    watchEndRequests(m_state);
    // The command line was read already; GApplication must not parse it.
    int status = g_application_run(G_APPLICATION(m_app), 0, nullptr);
    return status == 0 ? 0 : 1;
}

}

int runWindowProgram(commands::AppState& state, ShellOptions options)
{
    // Lives until the process ends: worker threads may still reach it, and the process is left with
    // _exit once the window is closed, abandoning whatever still runs.
    auto* shell = new Shell(state, options);
    return shell->run();
}

}

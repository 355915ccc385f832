#include "shell/window_actions.h"

#include <gtk/gtk.h>

namespace foldmatch::shell {

namespace {

std::string fileUri(std::string const& path)
{
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}

GdkContentProvider* bytesProvider(char const* mimeType, std::string const& text)
{
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    GdkContentProvider* provider = gdk_content_provider_new_for_bytes(mimeType, bytes);
    g_bytes_unref(bytes);
    return provider;
}

}

FileClipboardTexts fileClipboardTexts(std::span<std::string const> paths, bool cut)
{
    FileClipboardTexts out;
    out.gnomeCopiedFiles = cut ? "cut" : "copy";
    out.kdeCutSelection = cut ? "1" : "0";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::string uri = fileUri(paths[i]);
        out.gnomeCopiedFiles += "\n" + uri;
        out.uriList += uri + "\r\n";
        if (i)
            out.plainText += "\n";
        out.plainText += paths[i];
    }
    return out;
}

Result<void, platform::ShellError> setWindowFileClipboard(GtkWindow* window, std::span<std::string const> paths, bool cut)
{
    GdkDisplay* display = window ? gtk_widget_get_display(GTK_WIDGET(window)) : gdk_display_get_default();
    if (!display)
        return platform::ShellError{"there is no display", {}, 0};
    FileClipboardTexts texts = fileClipboardTexts(paths, cut);
    // Plain text goes as a string value too, so that text fields paste the paths.
    GValue plain = G_VALUE_INIT;
    g_value_init(&plain, G_TYPE_STRING);
    char* validPlain = g_utf8_make_valid(texts.plainText.c_str(), static_cast<gssize>(texts.plainText.size()));
    g_value_take_string(&plain, validPlain);
    GdkContentProvider* parts[] = {
        bytesProvider("x-special/gnome-copied-files", texts.gnomeCopiedFiles),
        bytesProvider("text/uri-list", texts.uriList),
        bytesProvider("application/x-kde-cutselection", texts.kdeCutSelection),
        bytesProvider("text/plain;charset=utf-8", texts.plainText),
        gdk_content_provider_new_for_value(&plain),
    };
    g_value_unset(&plain);
    GdkContentProvider* provider = gdk_content_provider_new_union(parts, G_N_ELEMENTS(parts));
    gboolean set = gdk_clipboard_set_content(gdk_display_get_clipboard(display), provider);
    g_object_unref(provider);
    if (!set)
        return platform::ShellError{"the clipboard refused the content", {}, 0};
    return {};
}

void openFolderChooser(GtkWindow* window, std::string const& title, std::optional<std::string> const& start,
    std::function<void(Result<std::optional<std::string>, platform::ShellError>)> done)
{
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title.c_str(), window, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
        nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    if (start) {
        GFile* folder = g_file_new_for_path(start->c_str());
        GError* error = nullptr;
        // A start folder the chooser refuses is only a lost convenience.
        if (!gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder, &error) && error)
            g_error_free(error);
        g_object_unref(folder);
    }
    // The command waits for exactly one answer; a chooser dropped without a response still gives one.
    struct Pending {
        std::function<void(Result<std::optional<std::string>, platform::ShellError>)> done;
        bool answered = false;
        void operator()(Result<std::optional<std::string>, platform::ShellError> result)
        {
            answered = true;
            done(std::move(result));
        }
        ~Pending()
        {
            if (!answered)
                done(platform::ShellError{"the folder chooser closed without an answer", {}, 0});
        }
    };
    g_signal_connect_data(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
        auto& callback = *static_cast<Pending*>(data);
        if (callback.answered)
            return;
        std::optional<std::string> chosen;
        if (response == GTK_RESPONSE_ACCEPT) {
            if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
                if (char* path = g_file_get_path(file)) {
                    chosen = path;
                    g_free(path);
                }
                g_object_unref(file);
            }
            if (!chosen) {
                callback(platform::ShellError{"the chosen folder is not a local folder", {}, 0});
                g_object_unref(dialog);
                return;
            }
        }
        callback(std::move(chosen));
        g_object_unref(dialog); // the reference taken by gtk_file_chooser_native_new
    }), new Pending{std::move(done)}, +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}

#include "shell/window_actions.h"

#include "base/messages.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace foldmatch::shell {

namespace {

std::string fileUri(std::string const& path)
{
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}

// Clipboard content written to each reader in slices, a slice once the one before has gone.
//
// GTK's stock providers are not safe for large texts on X11. A text above the display's request size
// (256 KiB) goes to a reader incrementally (INCR): GDK's selection stream sends each part once the
// reader has deleted the part before, which the main loop sees. The string value's serializer wraps that
// stream in a converter stream it never closes; when the last reference to the converter goes on the
// main thread, it closes the selection stream synchronously, and that close waits for the reader's next
// deletion, which only the now blocked main loop could see: the window hangs for good (this is what the
// web view's clipboard does with a page's text). A bytes provider hands the whole text to the stream in
// one write, which GDK then sends as one X request of that size, where the incremental transfer means
// parts near the request size. Asynchronous writes of a slice at a time, straight to the stream GDK
// gives, keep every step on the main loop and every part near the request size.
struct ClipboardFormat {
    char const* mimeType; // interned
    GBytes* bytes;
};

struct ClipboardData {
    std::vector<ClipboardFormat> formats;
    std::optional<std::string> text; // valid UTF-8, the string value readers in this process get
    ~ClipboardData()
    {
        for (ClipboardFormat const& format : formats)
            g_bytes_unref(format.bytes);
    }
};

// GDK's stream sends once it holds a request's worth, so it never holds much more than that plus this.
constexpr gsize WRITE_SLICE = 64 * 1024;

struct SlicedContent {
    GdkContentProvider parent;
    ClipboardData* data;
};

struct SlicedContentClass {
    GdkContentProviderClass parent;
};

G_DEFINE_TYPE(SlicedContent, sliced_content, GDK_TYPE_CONTENT_PROVIDER)

ClipboardData& dataOf(GdkContentProvider* provider)
{
    return *reinterpret_cast<SlicedContent*>(provider)->data;
}

// One format on its way to one reader: the task data of the write's GTask.
struct Writing {
    GOutputStream* stream;
    GBytes* bytes;
    gsize offset;
    int priority;
    ~Writing()
    {
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }
};

void writeNextSlice(GTask* task);

void onSliceWritten(GObject* source, GAsyncResult* result, gpointer data)
{
    GTask* task = G_TASK(data);
    gsize written = 0;
    GError* error = nullptr;
    if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, &written, &error)) {
        g_task_return_error(task, error);
        g_object_unref(task);
        return;
    }
    static_cast<Writing*>(g_task_get_task_data(task))->offset += written;
    writeNextSlice(task);
}

void writeNextSlice(GTask* task)
{
    auto* writing = static_cast<Writing*>(g_task_get_task_data(task));
    gsize size = 0;
    auto const* bytes = static_cast<char const*>(g_bytes_get_data(writing->bytes, &size));
    if (writing->offset >= size) {
        g_task_return_boolean(task, TRUE);
        g_object_unref(task);
        return;
    }
    gsize slice = std::min(WRITE_SLICE, size - writing->offset);
    g_output_stream_write_all_async(writing->stream, bytes + writing->offset, slice, writing->priority,
        g_task_get_cancellable(task), onSliceWritten, task);
}

GdkContentFormats* slicedRefFormats(GdkContentProvider* provider)
{
    ClipboardData const& data = dataOf(provider);
    GdkContentFormatsBuilder* builder = gdk_content_formats_builder_new();
    for (ClipboardFormat const& format : data.formats)
        gdk_content_formats_builder_add_mime_type(builder, format.mimeType);
    if (data.text)
        gdk_content_formats_builder_add_gtype(builder, G_TYPE_STRING);
    return gdk_content_formats_builder_free_to_formats(builder);
}

void slicedWriteAsync(GdkContentProvider* provider, char const* mimeType, GOutputStream* stream, int priority,
    GCancellable* cancellable, GAsyncReadyCallback callback, gpointer userData)
{
    GTask* task = g_task_new(provider, cancellable, callback, userData);
    g_task_set_priority(task, priority);
    ClipboardData const& data = dataOf(provider);
    auto format = std::find_if(data.formats.begin(), data.formats.end(),
        [mimeType](ClipboardFormat const& f) { return std::strcmp(f.mimeType, mimeType) == 0; });
    if (format == data.formats.end()) {
        g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "Cannot provide contents as \"%s\"", mimeType);
        g_object_unref(task);
        return;
    }
    g_task_set_task_data(task, new Writing{G_OUTPUT_STREAM(g_object_ref(stream)), g_bytes_ref(format->bytes), 0, priority},
        [](gpointer writing) { delete static_cast<Writing*>(writing); });
    writeNextSlice(task);
}

gboolean slicedWriteFinish(GdkContentProvider*, GAsyncResult* result, GError** error)
{
    return g_task_propagate_boolean(G_TASK(result), error);
}

gboolean slicedGetValue(GdkContentProvider* provider, GValue* value, GError** error)
{
    ClipboardData const& data = dataOf(provider);
    if (data.text && G_VALUE_HOLDS(value, G_TYPE_STRING)) {
        g_value_set_string(value, data.text->c_str());
        return TRUE;
    }
    return GDK_CONTENT_PROVIDER_CLASS(sliced_content_parent_class)->get_value(provider, value, error);
}

void sliced_content_init(SlicedContent* self)
{
    self->data = new ClipboardData;
}

void sliced_content_finalize(GObject* object)
{
    delete reinterpret_cast<SlicedContent*>(object)->data;
    G_OBJECT_CLASS(sliced_content_parent_class)->finalize(object);
}

void sliced_content_class_init(SlicedContentClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = sliced_content_finalize;
    GdkContentProviderClass* provider = GDK_CONTENT_PROVIDER_CLASS(klass);
    provider->ref_formats = slicedRefFormats;
    provider->write_mime_type_async = slicedWriteAsync;
    provider->write_mime_type_finish = slicedWriteFinish;
    provider->get_value = slicedGetValue;
}

void addFormat(ClipboardData& data, char const* mimeType, GBytes* bytes)
{
    data.formats.push_back({g_intern_string(mimeType), bytes});
}

void addFormat(ClipboardData& data, char const* mimeType, std::string_view bytes)
{
    addFormat(data, mimeType, g_bytes_new(bytes.data(), bytes.size()));
}

// Plain text as every reader asks for it: UTF-8 under its own name (X11's UTF8_STRING, STRING, TEXT
// and COMPOUND_TEXT are made from it), in the locale's character set as "text/plain", and as a string
// value for text fields in this process. `valid` is valid UTF-8.
void addPlainText(ClipboardData& data, std::string_view utf8, std::string valid)
{
    GBytes* bytes = g_bytes_new(utf8.data(), utf8.size());
    addFormat(data, "text/plain;charset=utf-8", bytes);
    char const* charset = nullptr;
    if (g_get_charset(&charset)) {
        // The same bytes when they are valid already: a large text is held once, not twice.
        if (utf8 == valid)
            addFormat(data, "text/plain", g_bytes_ref(bytes));
        else
            addFormat(data, "text/plain", valid);
    } else {
        gsize length = 0;
        // Characters the locale cannot spell become '?', as GTK's own text serializer does.
        if (char* local = g_convert_with_fallback(valid.data(), static_cast<gssize>(valid.size()), charset, "UTF-8", "?",
                nullptr, &length, nullptr)) {
            addFormat(data, "text/plain", std::string_view(local, length));
            g_free(local);
        }
    }
    data.text = std::move(valid);
}

std::string validUtf8(std::string_view text)
{
    char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out = valid;
    g_free(valid);
    return out;
}

Result<void> setClipboardContent(GtkWindow* window, GdkContentProvider* provider)
{
    GdkDisplay* display = window ? gtk_widget_get_display(GTK_WIDGET(window)) : gdk_display_get_default();
    if (!display) {
        g_object_unref(provider);
        return platform::shellError(std::string(messages::NO_DISPLAY));
    }
    gboolean set = gdk_clipboard_set_content(gdk_display_get_clipboard(display), provider);
    g_object_unref(provider);
    if (!set)
        return platform::shellError(std::string(messages::CLIPBOARD_REFUSED));
    return {};
}

GdkContentProvider* newSlicedContent()
{
    return GDK_CONTENT_PROVIDER(g_object_new(sliced_content_get_type(), nullptr));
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

Result<void> setWindowFileClipboard(GtkWindow* window, std::span<std::string const> paths, bool cut)
{
    FileClipboardTexts texts = fileClipboardTexts(paths, cut);
    GdkContentProvider* provider = newSlicedContent();
    ClipboardData& data = dataOf(provider);
    addFormat(data, "x-special/gnome-copied-files", texts.gnomeCopiedFiles);
    addFormat(data, "text/uri-list", texts.uriList);
    addFormat(data, "application/x-kde-cutselection", texts.kdeCutSelection);
    // The paths byte for byte (a name need not be UTF-8); the string value for text fields is made valid.
    addPlainText(data, texts.plainText, validUtf8(texts.plainText));
    return setClipboardContent(window, provider);
}

Result<void> setWindowTextClipboard(GtkWindow* window, std::string_view text)
{
    GdkContentProvider* provider = newSlicedContent();
    std::string valid = validUtf8(text);
    std::string value = valid;
    addPlainText(dataOf(provider), valid, std::move(value));
    return setClipboardContent(window, provider);
}

namespace {

// The command waits for exactly one answer; a chooser dropped without a response still gives one.
template <typename T>
struct OneAnswer {
    std::function<void(Result<T>)> done;
    bool answered = false;
    void operator()(Result<T> result)
    {
        answered = true;
        done(std::move(result));
    }
    ~OneAnswer()
    {
        if (!answered)
            done(platform::shellError(std::string(messages::CHOOSER_CLOSED)));
    }
};

}

void openFolderChooser(GtkWindow* window, std::string const& title, std::optional<std::string> const& start,
    std::function<void(Result<std::optional<std::string>>)> done)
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
    using Pending = OneAnswer<std::optional<std::string>>;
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
                callback(platform::shellError(std::string(messages::NOT_A_LOCAL_FOLDER)));
                g_object_unref(dialog);
                return;
            }
        }
        callback(std::move(chosen));
        g_object_unref(dialog); // the reference taken by gtk_file_chooser_native_new
    }), new Pending{std::move(done)}, +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void openSaveChooser(GtkWindow* window, std::string const& title, std::string const& suggestedName,
    std::vector<commands::SaveKind> const& kinds, std::function<void(Result<std::optional<commands::SaveChoice>>)> done)
{
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title.c_str(), window, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), suggestedName.c_str());
    for (commands::SaveKind const& kind : kinds) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, kind.name.c_str());
        gtk_file_filter_add_pattern(filter, kind.pattern.c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
        g_object_unref(filter);
    }
    using Pending = OneAnswer<std::optional<commands::SaveChoice>>;
    g_signal_connect_data(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
        auto& callback = *static_cast<Pending*>(data);
        if (callback.answered)
            return;
        std::optional<commands::SaveChoice> chosen;
        if (response == GTK_RESPONSE_ACCEPT) {
            commands::SaveChoice choice;
            GListModel* filters = gtk_file_chooser_get_filters(GTK_FILE_CHOOSER(dialog));
            GtkFileFilter* shown = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dialog));
            for (guint i = 0, n = g_list_model_get_n_items(filters); i < n; ++i) {
                auto* filter = static_cast<GtkFileFilter*>(g_list_model_get_item(filters, i));
                if (filter == shown)
                    choice.kind = i;
                g_object_unref(filter);
            }
            g_object_unref(filters);
            if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
                if (char* path = g_file_get_path(file)) {
                    choice.path = path;
                    chosen = std::move(choice);
                    g_free(path);
                }
                g_object_unref(file);
            }
            if (!chosen) {
                callback(platform::shellError(std::string(messages::NOT_A_LOCAL_FILE)));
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

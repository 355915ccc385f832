// A small window that lets the files named on its command line be dragged away, like a file manager's
// selection. End-to-end tests press the mouse on it with xdotool and release it over the program's
// window, so that the drop travels the whole way a real one does. Prints "ready" once it is shown.

#include <gtk/gtk.h>

#include <cstdio>

namespace {

GdkContentProvider* prepare(GtkDragSource*, double, double, gpointer data)
{
    GdkFileList* files = gdk_file_list_new_from_list(static_cast<GSList*>(data));
    GdkContentProvider* content = gdk_content_provider_new_typed(GDK_TYPE_FILE_LIST, files);
    g_boxed_free(GDK_TYPE_FILE_LIST, files);
    return content;
}

}

int main(int argc, char** argv)
{
    if (!gtk_init_check()) {
        std::fputs("drag_source: cannot open the display\n", stderr);
        return 1;
    }
    GSList* files = nullptr;
    for (int i = argc - 1; i >= 1; --i)
        files = g_slist_prepend(files, g_file_new_for_path(argv[i]));

    GtkWidget* window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window), "foldmatch drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 160, 60);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    GtkWidget* label = gtk_label_new("drag me");
    gtk_window_set_child(GTK_WINDOW(window), label);

    GtkDragSource* source = gtk_drag_source_new();
    gtk_drag_source_set_actions(source, GDK_ACTION_COPY);
    g_signal_connect(source, "prepare", G_CALLBACK(prepare), files);
    gtk_widget_add_controller(window, GTK_EVENT_CONTROLLER(source));

    bool closed = false;
    g_signal_connect_swapped(window, "destroy", G_CALLBACK(+[](bool* flag) { *flag = true; }), &closed);
    gtk_window_present(GTK_WINDOW(window));
    std::puts("ready");
    std::fflush(stdout);
    while (!closed)
        g_main_context_iteration(nullptr, TRUE);
    g_slist_free_full(files, g_object_unref);
    return 0;
}

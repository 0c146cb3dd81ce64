// Native dialogs on GTK: one modal dialog per request, laid out from native_dialog_layout.

#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/shell/shell.hpp"
#include "vault/crypto/secret.hpp"

namespace velk::shell {

namespace {

// Dialog units of the layout to pixels (the layout's 8-point font is about this wide).
constexpr double kUnitX = 1.5;
constexpr double kUnitY = 1.6;

class GtkDialogPresenter : public review::DialogPresenter {
 public:
  explicit GtkDialogPresenter(GtkWindow* parent) : parent_(parent) {}

  review::DialogOutcome present(const review::NativeDialogRequest& request) override {
    const review::DialogLayout layout = review::native_dialog_layout(request);
    GtkWidget* dialog = gtk_dialog_new();
    if (dialog == nullptr) return err(review::kDialogOpenFailedText);
    GtkWindow* window = GTK_WINDOW(dialog);
    gtk_window_set_title(window, request.title.c_str());
    gtk_window_set_modal(window, TRUE);
    if (parent_ != nullptr) gtk_window_set_transient_for(window, parent_);
    gtk_window_set_destroy_with_parent(window, TRUE);
    gtk_window_set_default_size(window, static_cast<int>(layout.width * kUnitX), -1);

    GtkBox* content = GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog)));
    gtk_box_set_spacing(content, 6);
    gtk_container_set_border_width(GTK_CONTAINER(content), 10);

    GtkTextView* message = nullptr;
    std::vector<GtkEntry*> entries;
    // A row's live hint: its label under the entry, redrawn from the text on every change.
    struct HintRow {
      const char* (*hint)(std::string_view);
      GtkLabel* label;
    };
    std::vector<HintRow> hints;
    hints.reserve(request.fields.size());  // the rows' signals keep pointers into it
    std::vector<GtkWidget*> widgets;  // one per layout item
    widgets.reserve(layout.items.size());
    for (const review::DialogItem& item : layout.items) {
      GtkWidget* widget = nullptr;
      switch (item.kind) {
        case review::DialogItemKind::message: {
          GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
          gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
          gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
          gtk_widget_set_size_request(scroller, static_cast<int>(layout.message_width * kUnitX),
                                      static_cast<int>(layout.message_height * kUnitY));
          message = GTK_TEXT_VIEW(gtk_text_view_new());
          gtk_text_view_set_editable(message, FALSE);
          gtk_text_view_set_cursor_visible(message, FALSE);
          gtk_text_view_set_wrap_mode(message, GTK_WRAP_WORD_CHAR);
          gtk_text_view_set_monospace(message, TRUE);
          // Read-only but reachable with Tab: with its cursor hidden, the arrows and Page Up/Down
          // scroll the view, and Tab moves on. Enter reaches the window, which presses the
          // default button ("Cancel").
          gtk_text_view_set_accepts_tab(message, FALSE);
          gtk_widget_set_can_focus(GTK_WIDGET(message), item.focusable ? TRUE : FALSE);
          gtk_text_buffer_set_text(gtk_text_view_get_buffer(message), item.text.data(),
                                   static_cast<int>(item.text.size()));
          gtk_container_add(GTK_CONTAINER(scroller), GTK_WIDGET(message));
          gtk_box_pack_start(content, scroller, TRUE, TRUE, 0);
          widget = GTK_WIDGET(message);
          break;
        }
        case review::DialogItemKind::label: {
          widget = gtk_label_new(item.text.c_str());
          gtk_label_set_xalign(GTK_LABEL(widget), 0.0f);
          gtk_box_pack_start(content, widget, FALSE, FALSE, 0);
          break;
        }
        case review::DialogItemKind::entry: {
          GtkEntry* entry = GTK_ENTRY(gtk_entry_new());
          gtk_entry_set_max_length(entry, static_cast<int>(review::kMaxEntryChars));
          gtk_entry_set_visibility(entry, item.secret ? FALSE : TRUE);
          if (item.secret) gtk_entry_set_input_purpose(entry, GTK_INPUT_PURPOSE_PASSWORD);
          gtk_entry_set_input_hints(entry, GTK_INPUT_HINT_NO_SPELLCHECK);
          // Enter in a row presses the default button, which is "Cancel".
          gtk_entry_set_activates_default(entry, TRUE);
          widget = GTK_WIDGET(entry);
          gtk_box_pack_start(content, widget, FALSE, FALSE, 0);
          const std::size_t row = entries.size();
          entries.push_back(entry);
          if (row < request.fields.size() && request.fields[row].hint != nullptr) {
            GtkWidget* label = gtk_label_new("");
            gtk_widget_set_name(label, "row-hint");
            gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
            gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
            gtk_box_pack_start(content, label, FALSE, FALSE, 0);
            // Screen readers read the hint as the entry's description.
            atk_object_add_relationship(gtk_widget_get_accessible(widget), ATK_RELATION_DESCRIBED_BY,
                                        gtk_widget_get_accessible(label));
            hints.push_back({request.fields[row].hint, GTK_LABEL(label)});
            // The text is looked at where the entry keeps it; nothing of it is copied.
            g_signal_connect(entry, "changed", G_CALLBACK(+[](GtkEditable* editable, gpointer data) {
                               const HintRow* shown = static_cast<const HintRow*>(data);
                               const char* text = shown->hint(gtk_entry_get_text(GTK_ENTRY(editable)));
                               gtk_label_set_text(shown->label, text == nullptr ? "" : text);
                             }),
                             &hints.back());
          }
          break;
        }
        case review::DialogItemKind::confirm:
          widget = gtk_dialog_add_button(GTK_DIALOG(dialog), item.text.c_str(), GTK_RESPONSE_OK);
          break;
        case review::DialogItemKind::cancel:
          widget = gtk_dialog_add_button(GTK_DIALOG(dialog), item.text.c_str(), GTK_RESPONSE_CANCEL);
          break;
      }
      widgets.push_back(widget);
    }
    // Each row's label names its entry: screen readers announce the label with the entry (the
    // mnemonic widget sets both accessible relations).
    for (std::size_t i = 0; i < layout.items.size(); ++i) {
      const std::optional<std::size_t> named = layout.items[i].names_item;
      if (named && *named < widgets.size()) gtk_label_set_mnemonic_widget(GTK_LABEL(widgets[i]), widgets[*named]);
    }
    // Showing the dialog maps it, and mapping picks a focus of its own; the layout's default and
    // focus are set after that, before any key can reach the dialog.
    gtk_widget_show_all(dialog);
    gtk_widget_grab_default(widgets.at(layout.default_item));
    gtk_widget_grab_focus(widgets.at(layout.focus_item));

    // The dialog goes away with its parent when the main window is closed while it is open;
    // nothing of it may be touched after that.
    bool destroyed = false;
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = true; }),
                     &destroyed);

    // Escape and closing the window answer GTK_RESPONSE_DELETE_EVENT: a cancel.
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    if (destroyed) return err(review::kDialogCancelledText);

    review::DialogOutcome outcome = err(review::kDialogCancelledText);
    if (response == GTK_RESPONSE_OK) {
      review::DialogTexts texts;
      texts.reserve(entries.size());
      for (GtkEntry* entry : entries) texts.emplace_back(std::string_view(gtk_entry_get_text(entry)));
      outcome = std::move(texts);
    }
    // Every ending blanks every row and the message before the window goes away (the entry
    // buffer overwrites the text it drops).
    for (GtkEntry* entry : entries) gtk_entry_set_text(entry, "");
    if (message != nullptr) gtk_text_buffer_set_text(gtk_text_view_get_buffer(message), "", 0);
    gtk_widget_destroy(dialog);
    return outcome;
  }

 private:
  GtkWindow* parent_;
};

}  // namespace

std::shared_ptr<review::DialogPresenter> make_gtk_dialog_presenter(GtkWindow* parent) {
  return std::make_shared<GtkDialogPresenter>(parent);
}

}  // namespace velk::shell

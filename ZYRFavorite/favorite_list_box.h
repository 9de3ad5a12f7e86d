// The owner-drawn list of both favourites dialogs: one row per favourite with its icon at the left
// and two lines of text (display name, type name) beside it.
//
// The list control itself is the platform's list box with LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS;
// this class gives it an image list, keeps one small record per row (the row's image index) as the
// row's item data, and answers the three owner-draw messages the dialog forwards to it. The
// records are freed on WM_DELETEITEM, which the list box sends for every row it removes (reset,
// delete, and the dialog's end), so no row record outlives its row.
#pragma once

#include "platform/ports/dialogs.h"

#include <set>
#include <string>

namespace zyrfav {

class FavoriteListBox {
public:
    FavoriteListBox() = default;
    // Frees the records of rows the list box never deleted (a dialog torn down with its thread).
    ~FavoriteListBox();
    FavoriteListBox(const FavoriteListBox&) = delete;
    FavoriteListBox& operator=(const FavoriteListBox&) = delete;

    // Binds the object to the list control `id` of `dialog`.
    void Attach(ports::Dialogs* dialogs, ports::WindowHandle dialog, int id);
    void SetImageList(ports::ImageListHandle images, int iconHeight);

    // Appends a row (no sorting) and returns its index, or -1.
    int AddRow(const std::wstring& text);
    // Gives row `row` the image `image` of the image list (-1: none).
    bool SetRowImage(int row, int image);
    void RemoveAllRows();
    int RowCount() const;
    int Selection() const; // -1 for none
    void Select(int row);

    // Owner-draw messages for this list (check CtlID first); true when handled.
    bool OnMeasureItem(ports::MeasureItemStruct* measure);
    bool OnDrawItem(const ports::DrawItemStruct* draw);
    bool OnDeleteItem(const ports::DeleteItemStruct* item);
    int Id() const { return id_; }

    // Row records alive in the process (for leak checks).
    static int LiveRowRecords();

    static constexpr int kIconMargin = 2; // pixels left of the icon and between icon and text

private:
    struct RowRecord {
        int image = -1;
    };

    ports::Dialogs* dialogs_ = nullptr;
    ports::WindowHandle dialog_ = ports::kNoWindow;
    int id_ = 0;
    ports::ImageListHandle images_ = ports::kNoImageList;
    int iconHeight_ = 32;
    std::set<RowRecord*> records_; // allocated here and not yet deleted
};

} // namespace zyrfav

/*
 * Wraps one owner-drawn list box of a dialog and reaches it only by sending it messages through
 * the Dialogs port, so Attach must come before any other call. A row that is given an image gets a
 * heap RowRecord stored as its item data. records_ remembers which pointers this object allocated,
 * so OnDeleteItem and the destructor free only those, and gLiveRowRecords counts them across every
 * instance. The dialog forwards the measure, draw and delete notifications to the On* handlers,
 * which return false for any other control type or id.
 */
#include "ZYRFavorite/favorite_list_box.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace zyrfav {

namespace {

// Records allocated minus records freed, over every FavoriteListBox in the process; atomic so that
// counts changed from different threads stay exact.
std::atomic<int> gLiveRowRecords{0};

} // namespace

FavoriteListBox::~FavoriteListBox() {
    // Each freed record also lowers the live count, so LiveRowRecords returns to its value from
    // before this object made any.
    for (RowRecord* record : records_) {
        delete record;
        --gLiveRowRecords;
    }
}

void FavoriteListBox::Attach(ports::Dialogs* dialogs, ports::WindowHandle dialog, int id) {
    dialogs_ = dialogs;
    dialog_ = dialog;
    id_ = id;
}

void FavoriteListBox::SetImageList(ports::ImageListHandle images, int iconHeight) {
    images_ = images;
    iconHeight_ = iconHeight;
}

int FavoriteListBox::AddRow(const std::wstring& text) {
    const ports::LResult row = dialogs_->SendDlgItemMessageW(dialog_, id_, ports::kLbAddString, 0,
                                                             reinterpret_cast<ports::LParam>(text.c_str()));
    // Any negative result from the control is an error and becomes -1.
    return row < 0 ? -1 : static_cast<int>(row);
}

bool FavoriteListBox::SetRowImage(int row, int image) {
    // The range comes from the control itself, so a row past the end fails before its item data is
    // read.
    if (row < 0 || row >= RowCount()) {
        return false;
    }
    auto* record = reinterpret_cast<RowRecord*>(dialogs_->SendDlgItemMessageW(
        dialog_, id_, ports::kLbGetItemData, static_cast<ports::WParam>(row), 0));
    // A row that has no record yet carries 0; kLbErr is treated the same. An existing record is
    // reused, so calling this twice for one row allocates only once.
    if (record == nullptr || reinterpret_cast<ports::LResult>(record) == ports::kLbErr) {
        record = new (std::nothrow) RowRecord;
        if (record == nullptr) {
            return false;
        }
        ++gLiveRowRecords;
        // The record is tracked before the control holds it; if storing it fails, it is untracked
        // and freed again so that records_, the live count and the control stay in step.
        records_.insert(record);
        if (dialogs_->SendDlgItemMessageW(dialog_, id_, ports::kLbSetItemData,
                                          static_cast<ports::WParam>(row),
                                          reinterpret_cast<ports::LParam>(record)) == ports::kLbErr) {
            records_.erase(record);
            delete record;
            --gLiveRowRecords;
            return false;
        }
    }
    // -1 keeps the row without an icon, because OnDrawItem draws only images of 0 or more.
    record->image = image;
    return true;
}

void FavoriteListBox::RemoveAllRows() {
    dialogs_->SendDlgItemMessageW(dialog_, id_, ports::kLbResetContent, 0, 0);
}

int FavoriteListBox::RowCount() const {
    const ports::LResult count = dialogs_->SendDlgItemMessageW(dialog_, id_, ports::kLbGetCount, 0, 0);
    // A failed count reads as an empty list, so callers can loop over it without checking.
    return count < 0 ? 0 : static_cast<int>(count);
}

int FavoriteListBox::Selection() const {
    const ports::LResult row = dialogs_->SendDlgItemMessageW(dialog_, id_, ports::kLbGetCurSel, 0, 0);
    return row < 0 ? -1 : static_cast<int>(row);
}

void FavoriteListBox::Select(int row) {
    // There is no range check here; the row goes to the control as it is.
    dialogs_->SendDlgItemMessageW(dialog_, id_, ports::kLbSetCurSel, static_cast<ports::WParam>(row), 0);
}

bool FavoriteListBox::OnMeasureItem(ports::MeasureItemStruct* measure) {
    if (measure == nullptr || measure->CtlType != ports::kOdtListBox ||
        static_cast<int>(measure->CtlID) != id_) {
        return false;
    }
    // The text: the add-string argument while the row is being added, else the row's own text.
    std::wstring text;
    if (measure->ItemData != 0) {
        text = reinterpret_cast<const wchar_t*>(measure->ItemData);
    } else {
        const ports::LResult length = dialogs_->SendDlgItemMessageW(
            dialog_, id_, ports::kLbGetTextLen, static_cast<ports::WParam>(measure->ItemID), 0);
        if (length > 0) {
            // The buffer is one character longer for the terminating zero the control writes, then
            // trimmed back to `length`.
            text.assign(static_cast<std::size_t>(length) + 1, L'\0');
            dialogs_->SendDlgItemMessageW(dialog_, id_, ports::kLbGetText,
                                          static_cast<ports::WParam>(measure->ItemID),
                                          reinterpret_cast<ports::LParam>(&text[0]));
            text.resize(static_cast<std::size_t>(length));
        }
    }
    // Without a device context the text height stays 0, and the row takes the icon's height alone.
    int textHeight = 0;
    const ports::WindowHandle list = dialogs_->GetDlgItem(dialog_, id_);
    const ports::DcHandle dc = dialogs_->GetDC(list);
    if (dc != ports::kNoDc) {
        // The rectangle is as wide as the item and has no height; kDtCalcRect measures without
        // drawing, and the text's line break gives it two lines. Example: two 13-pixel lines give
        // 26, and with the default icon height of 32 the row is max(26, 36) + 4 = 40 pixels.
        ports::Rect rect{0, 0, static_cast<std::int32_t>(measure->ItemWidth), 0};
        textHeight =
            dialogs_->DrawTextW(dc, text.c_str(), -1, &rect, ports::kDtCalcRect | ports::kDtNoPrefix);
        dialogs_->ReleaseDC(list, dc);
    }
    measure->ItemHeight = static_cast<std::uint32_t>(std::max(textHeight, iconHeight_ + 4) + 4);
    return true;
}

bool FavoriteListBox::OnDrawItem(const ports::DrawItemStruct* draw) {
    if (draw == nullptr || draw->CtlType != ports::kOdtListBox || static_cast<int>(draw->CtlID) != id_) {
        return false;
    }
    if (static_cast<std::int32_t>(draw->ItemID) < 0) {
        return true; // an empty list drawing its focus
    }
    const ports::Rect item = draw->RcItem;
    const bool selected = (draw->ItemState & ports::kOdsSelected) != 0;
    // The background is filled first so that the icon and the transparent text are drawn on top of
    // the row's highlight or window colour.
    dialogs_->FillSolidRect(draw->Hdc, &item,
                            dialogs_->GetSysColor(selected ? ports::kColorHighlight : ports::kColorWindow));
    const auto* record = reinterpret_cast<const RowRecord*>(draw->ItemData);
    // Without a record, an image or an image list only the icon is skipped; the text is still
    // drawn.
    if (record != nullptr && record->image >= 0 && images_ != ports::kNoImageList) {
        // Centres the icon vertically. Example: a 40-pixel item with a 32-pixel icon puts it 4
        // pixels below the top.
        const int top = item.Top + (item.Bottom - item.Top - iconHeight_) / 2;
        dialogs_->ImageList_Draw(images_, record->image, draw->Hdc, item.Left + kIconMargin, top,
                                 ports::kIldTransparent);
    }
    std::wstring text;
    const ports::LResult length = dialogs_->SendDlgItemMessageW(dialog_, id_, ports::kLbGetTextLen,
                                                                static_cast<ports::WParam>(draw->ItemID), 0);
    if (length > 0) {
        text.assign(static_cast<std::size_t>(length) + 1, L'\0');
        dialogs_->SendDlgItemMessageW(dialog_, id_, ports::kLbGetText,
                                      static_cast<ports::WParam>(draw->ItemID),
                                      reinterpret_cast<ports::LParam>(&text[0]));
        text.resize(static_cast<std::size_t>(length));
    }
    // The text beside the icon, centred as a block, its line break kept.
    ports::Rect textRect{item.Left + kIconMargin + iconHeight_ + 2 * kIconMargin, item.Top, item.Right,
                         item.Bottom};
    ports::Rect measured = textRect;
    // The text is measured on a copy, so textRect keeps the full item extent for the real drawing.
    const int textHeight =
        dialogs_->DrawTextW(draw->Hdc, text.c_str(), -1, &measured, ports::kDtCalcRect | ports::kDtNoPrefix);
    // Centres the text block and clamps the offset at 0, so text taller than the row starts at its
    // top. Example: a 40-pixel item with 26 pixels of text moves down by 7.
    textRect.Top += std::max(0, (item.Bottom - item.Top - textHeight) / 2);
    dialogs_->SetBkMode(draw->Hdc, ports::kTransparent);
    dialogs_->SetTextColor(
        draw->Hdc, dialogs_->GetSysColor(selected ? ports::kColorHighlightText : ports::kColorWindowText));
    dialogs_->DrawTextW(draw->Hdc, text.c_str(), -1, &textRect, ports::kDtLeft | ports::kDtNoPrefix);
    if ((draw->ItemState & ports::kOdsFocus) != 0) {
        dialogs_->DrawFocusRect(draw->Hdc, &item);
    }
    return true;
}

// Always answers true for this list's own notifications, even when no record is freed.
bool FavoriteListBox::OnDeleteItem(const ports::DeleteItemStruct* item) {
    if (item == nullptr || item->CtlType != ports::kOdtListBox || static_cast<int>(item->CtlID) != id_) {
        return false;
    }
    auto* record = reinterpret_cast<RowRecord*>(item->ItemData);
    // Only records this list made are freed: item data is the list's own business, but a row
    // whose data was never set carries 0.
    if (record != nullptr && records_.erase(record) == 1) {
        delete record;
        --gLiveRowRecords;
    }
    return true;
}

int FavoriteListBox::LiveRowRecords() {
    return gLiveRowRecords.load();
}

} // namespace zyrfav

/*
 * Builds the service menu window from its generated form, with a title bar but no close box, and
 * routes each of its four buttons' clicks to one handler with the context. Esc acts as the exit
 * button, and close events are refused unless the window services say the program itself is
 * closing this window.
 */
#include "service_menu_window.h"

#include <QCloseEvent>
#include <QPushButton>

#include "pictures.h"
#include "qt_window_services.h"
#include "shell/small_windows.h"
#include "ui_service_menu_window.h"

namespace veltar {

ServiceMenuWindow::ServiceMenuWindow(Context& ctx, QtWindowServices& services)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ctx_(ctx),
      services_(services),
      form_(std::make_unique<Ui::ServiceMenuForm>()) {
    form_->setupUi(this);
    setWindowIcon(ProgramIcon());
    QFont title = form_->Titlu->font();
    title.setBold(true);
    // Integer arithmetic: a 10-point title becomes 15, a 9-point one 13.
    title.setPointSize(title.pointSize() * 3 / 2);
    form_->Titlu->setFont(title);

    const struct {
        QPushButton* button;
        const char* theme;
        QStyle::StandardPixmap fallback;
    } pictures[] = {
        {form_->ServiceFiscal, "document-properties", QStyle::SP_FileDialogInfoView},
        {form_->UtilitarBut, "applications-utilities", QStyle::SP_DirIcon},
        {form_->RapTehBut, "document-print", QStyle::SP_FileIcon},
        {form_->ExitBut, "go-previous", QStyle::SP_ArrowBack},
    };
    for (const auto& picture : pictures) {
        picture.button->setIcon(ThemedIcon(picture.theme, picture.fallback));
        // Accessibility tools read out the tooltip the form already gives each button.
        picture.button->setAccessibleName(picture.button->toolTip());
    }
    // Esc clicks the exit button, so it takes the same way back as a click.
    form_->ExitBut->setShortcut(QKeySequence(Qt::Key_Escape));

    connect(form_->RapTehBut, &QPushButton::clicked, this, [this] { RapTehButClick(ctx_); });
    connect(form_->ServiceFiscal, &QPushButton::clicked, this,
            [this] { ServiceFiscalClick(ctx_); });
    connect(form_->UtilitarBut, &QPushButton::clicked, this, [this] { UtilitarButClick(ctx_); });
    connect(form_->ExitBut, &QPushButton::clicked, this, [this] { ServiceExitClick(ctx_); });
}

ServiceMenuWindow::~ServiceMenuWindow() = default;

void ServiceMenuWindow::closeEvent(QCloseEvent* event) {
    // No close box: leaving it from the window manager would skip the
    // way back to the main window and its checks.
    if (!services_.closingByProgram(this)) {
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace veltar

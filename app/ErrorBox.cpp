#include "ErrorBox.h"

#include "ApplicationTitle.h"
#include "Exception.h"
#include "ThrowSite.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <cstdio>
#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

void PresentMessageBox(const ErrorBoxRequest& request) {
    QWidget* parent = request.Fatal ? nullptr : QApplication::activeWindow();
    QString text = request.Text;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")); // Qt would show the CR
    QMessageBox box(QMessageBox::Critical, request.Title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText); // a message is never markup
    box.setWindowModality(Qt::ApplicationModal);
    // exec() runs a nested loop, which keeps serving the hand-offs.
    box.exec();
}

ErrorBoxPresenter& Presenter() {
    static ErrorBoxPresenter presenter;
    return presenter;
}

void Present(const ErrorBoxRequest& request) {
    const ErrorBoxPresenter presenter = Presenter(); // a copy: it may replace itself
    if (presenter) presenter(request);
    else PresentMessageBox(request);
}

// A box already open is not stacked on: a failure that repeats in the box's own
// loop (a control that cannot paint) would otherwise open boxes without end.
bool boxOpen = false;

std::string Demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? demangled.get() : name;
}

} // namespace

std::string ErrorBoxText(std::string_view message) {
    std::string text(message);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
    return text;
}

std::string FatalErrorText(std::string_view className, std::string_view module,
                           std::uintptr_t offset, std::string_view message) {
    char address[2 * sizeof(std::uintptr_t) + 1];
    std::snprintf(address, sizeof address, "%08llX", static_cast<unsigned long long>(offset));
    std::string text = "Exception ";
    text.append(className).append(" in module ").append(module).append(" at ").append(address).append(".\r\n");
    text.append(message);
    if (!message.empty() && message.back() != '.') text += '.';
    text += "\r\n";
    return text;
}

ErrorBoxPresenter SetErrorBoxPresenter(ErrorBoxPresenter presenter) {
    std::swap(Presenter(), presenter);
    return presenter;
}

void ShowErrorBox(std::string_view message) {
    if (boxOpen) return;
    boxOpen = true;
    struct Reset { ~Reset() { boxOpen = false; } } reset;
    Present({ApplicationTitle(), QString::fromUtf8(ErrorBoxText(message)), false});
}

void ReportCurrentException() {
    try {
        throw;
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    } catch (...) {
        ShowErrorBox("Unknown error");
    }
}

bool ReportErrors(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (...) {
        ReportCurrentException();
        return false;
    }
}

void ShowFatalError(std::exception_ptr error) {
    std::string className, message;
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        className = e.ClassName();
        message = e.what();
    } catch (const std::exception& e) {
        className = Demangled(typeid(e).name());
        message = e.what();
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        className = type ? Demangled(type->name()) : "Exception";
    }
    const void* site = LastThrowSite();
    if (!site) site = __builtin_return_address(0);
    const ModuleOffset where = LocateCode(site);
    Present({QString::fromLatin1(FatalErrorTitle),
             QString::fromUtf8(FatalErrorText(className, where.Module, where.Offset, message)), true});
}

#include "ErrorBox.h"

#include "ApplicationTitle.h"
#include "Exception.h"
#include "ModuleOffset.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <cstdio>
#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

void presentMessageBox(const ErrorBoxRequest& request) {
    QWidget* parent = request.fatal ? nullptr : QApplication::activeWindow();
    QString text = request.text;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")); // Qt would show the CR
    QMessageBox box(QMessageBox::Critical, request.title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText); // a message is never markup
    box.setWindowModality(Qt::ApplicationModal);
    // exec() runs a nested loop, which keeps serving the hand-offs.
    box.exec();
}

ErrorBoxPresenter& currentPresenter() {
    static ErrorBoxPresenter presenter;
    return presenter;
}

void present(const ErrorBoxRequest& request) {
    const ErrorBoxPresenter presenter = currentPresenter(); // a copy: it may replace itself
    if (presenter) presenter(request);
    else presentMessageBox(request);
}

// A box already open is not stacked on: a failure that repeats in the box's own
// loop (a control that cannot paint) would otherwise open boxes without end.
bool boxOpen = false;

std::string demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && plain ? plain.get() : name;
}

} // namespace

std::string errorBoxText(std::string_view message) {
    std::string text(message);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
    return text;
}

std::string fatalErrorText(std::string_view className, std::string_view module,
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

ErrorBoxPresenter setErrorBoxPresenter(ErrorBoxPresenter presenter) {
    std::swap(currentPresenter(), presenter);
    return presenter;
}

void showErrorBox(std::string_view message) {
    if (boxOpen) return;
    boxOpen = true;
    struct Reset { ~Reset() { boxOpen = false; } } reset;
    present({applicationTitle(), QString::fromUtf8(errorBoxText(message)), false});
}

void reportCurrentException() {
    try {
        throw;
    } catch (const std::exception& e) {
        showErrorBox(e.what());
    } catch (...) {
        showErrorBox("Unknown error");
    }
}

bool reportErrors(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (...) {
        reportCurrentException();
        return false;
    }
}

void showFatalError(std::exception_ptr error) {
    std::string className, message;
    const void* site = nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        className = e.className();
        message = e.what();
        site = e.throwSite();
    } catch (const std::exception& e) {
        className = demangled(typeid(e).name());
        message = e.what();
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        className = type ? demangled(type->name()) : "Exception";
    }
    // An error the program did not raise itself is placed where it ended the
    // window's construction: the caller of this box.
    if (!site) site = __builtin_extract_return_addr(__builtin_return_address(0));
    const ModuleOffset where = locateCode(site);
    present({QString::fromLatin1(FatalErrorTitle),
             QString::fromUtf8(fatalErrorText(className, where.module, where.offset, message)), true});
}

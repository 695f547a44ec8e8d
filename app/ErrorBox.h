#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

// The text an error box shows for a message: "." is appended when the message
// is not empty and its last byte sorts after "." (above 0x2E); a message
// ending in ".", "!", ")", a blank or a line break stays as it is.
std::string errorBoxText(std::string_view message);

// "Exception %s in module %s at %p.\r\n%s%s\r\n" of the fatal box: the class
// name, the module's file name, the offset in that module as 8 hex digits,
// the message and "." when the message is not empty and does not end in ".".
std::string fatalErrorText(std::string_view className, std::string_view module,
                           std::uintptr_t offset, std::string_view message);

inline constexpr const char* FatalErrorTitle = "Application Error";

struct ErrorBoxRequest {
    QString title;
    QString text;
    bool fatal = false; // fatal boxes are owned by no window
};
using ErrorBoxPresenter = std::function<void(const ErrorBoxRequest&)>;

// Replaces what shows the box (tests record instead of blocking); an empty
// presenter restores the message box. Returns the previous one.
ErrorBoxPresenter setErrorBoxPresenter(ErrorBoxPresenter presenter);

// The error box: the message with the "." rule, titled with the application
// title, one OK button, the stop icon, modal for the whole application.
// Returns when the user has confirmed it; hand-offs keep running meanwhile.
void showErrorBox(std::string_view message);

// Reports the error being handled (call inside a catch block) in the error box.
void reportCurrentException();

// Runs a window handler; an error leaving it goes to the error box.
// Returns false when it raised.
bool reportErrors(const std::function<void()>& handler);

// The fatal box for an error that ended the window's construction.
void showFatalError(std::exception_ptr error);

/*
 * Refuses every request a page makes to the application's scheme.
 */
#include "qt/OwnSchemeHandler.h"

#include <QWebEngineUrlRequestJob>

void OwnSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) { job->fail(QWebEngineUrlRequestJob::RequestDenied); }

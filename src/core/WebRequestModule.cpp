/*
 * Ties the shared HTTP client's polling to the engine's frame start.
 */
#include "core/WebRequestModule.h"

#include "platform/net/HttpClient.h"

void WebRequestModule::OnFrameStart() { ob::HttpClient::Instance().Poll(); }

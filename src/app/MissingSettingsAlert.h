// The alert that tells the user of settings missing from the installation.
#pragma once

class DeploymentError;

namespace Vantreo {

// Settings missing from the deployment are the installation's fault: the user is told once, in the language
// in effect, which file and key, and how to name another file; the log has the English details.
void showMissingSettingsAlert(const DeploymentError& error);

}  // namespace Vantreo

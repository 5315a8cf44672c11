import { postToTerminal } from './channel';
import { installPageFunctions } from './page_functions';
import versionFile from '../version.json';

export const CHART_PAGE_VERSION: string = versionFile.version;

// The shell: every page function exists (without effect yet), then the page reports ready.
installPageFunctions(window, () => {});

function announceReady(): void {
  postToTerminal({ key: 'CHART_READY', value: { version: CHART_PAGE_VERSION } });
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', announceReady, { once: true });
} else {
  announceReady();
}

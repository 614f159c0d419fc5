// The common report of a failed action: a toast with the failure's own words, or, when
// the service no longer takes the session, signing out.

import { isSignedOut } from '../api.js';
import { t } from './lang.js';
import { signOut } from './signout.js';
import { toast } from './ui.js';

export function handleError(e) {
  if (isSignedOut(e)) {
    signOut('refused');
    toast(t('error.signInAgain'));
    return;
  }
  toast((e && e.message) || t('error.generic'), 'bad');
}

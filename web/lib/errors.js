// The common report of a failed action: a toast with the failure's own words, or, when
// the service no longer takes the session, signing out.

import { isSignedOut } from '../api.js';
import { signOut } from './signout.js';
import { toast } from './ui.js';

export function handleError(e) {
  if (isSignedOut(e)) {
    signOut('refused');
    toast('Please sign in again.');
    return;
  }
  toast((e && e.message) || 'Something went wrong.', 'bad');
}

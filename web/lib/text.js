// Texts as the service writes them: codes compared in ASCII lower case, and times of day
// without a zone, which are the service's local time, UTC+3 (Nairobi, no daylight saving).

/** The zone the service's zone-less times are in. */
export const SERVICE_ZONE = '+03:00';
const SERVICE_OFFSET_MS = 3 * 3600000;

/** The service's time text (no zone) of an instant in milliseconds. */
export function serviceTime(ms) {
  return new Date(ms + SERVICE_OFFSET_MS).toISOString().slice(0, 19);
}

/** Lower case of the ASCII letters only, as codes and e-mail addresses compare. */
export function lower(text) {
  return String(text ?? '').replace(/[A-Z]/g, (c) => String.fromCharCode(c.charCodeAt(0) + 32));
}

// Amounts of money as people type them, and as the app says them back before it moves
// any. Only a whole number of shillings is read; anything else is refused with a reason,
// never guessed at: "2OOO" (letter O) is not 2, and "1500 2000" is not 15002000.

import { t } from '../lib/lang.js';

/** No single payment comes near this; a slip of extra zeros stops here instead of at the customer. */
export const AMOUNT_MAX = 10000000;

/** Why an amount is refused, in the person's language at the time of asking. */
export const AMOUNT_TEXT = Object.freeze({
  get cents() {
    return t('amount.cents');
  },
  get digits() {
    return t('amount.digits');
  },
  get low() {
    return t('amount.low');
  },
  get high() {
    return t('amount.high');
  },
});

// The whole text, and nothing else: an optional currency word (KES, Ksh or Kshs, with or
// without a dot), an optional minus (only to say why it is refused), the digits, either
// plain or in groups of three after a comma, blank or apostrophe, then an optional decimal
// part or the "/=" that Kenyan receipts write after whole shillings, and the currency word
// again if it came last.
const CURRENCY = String.raw`(?:KES|KSHS?)\.?`;
const SEP = String.raw`[,'\s]`; // a comma, an apostrophe or any blank, the unbreakable ones too
const AMOUNT = new RegExp(
  String.raw`^\s*(?:${CURRENCY}\s*)?([-\u2212]\s*)?(\d{1,3}(?:${SEP}\d{3})+|\d+)(?:\.(\d*)|\/=)?\s*(?:${CURRENCY})?\s*$`,
  'i',
);

/**
 * Reads a typed amount of whole shillings: "1,500", "KES 1 500" and "1500/=" are 1500.
 * @param {unknown} text
 * @returns {{amount: number}|{error: string}}
 */
export function readAmount(text) {
  const m = AMOUNT.exec(String(text ?? ''));
  if (!m) return { error: AMOUNT_TEXT.digits };
  const [, minus, run, cents] = m;
  if (cents) return { error: AMOUNT_TEXT.cents };
  if (minus) return { error: AMOUNT_TEXT.low };
  const digits = run.replace(/\D/g, '').replace(/^0+(?=\d)/, '');
  if (digits.length > String(AMOUNT_MAX).length || Number(digits) > AMOUNT_MAX) return { error: AMOUNT_TEXT.high };
  const amount = Number(digits);
  if (amount < 1) return { error: AMOUNT_TEXT.low };
  return { amount };
}

/** An amount as the app says it: "KES 2,000". */
export function moneyText(amount) {
  const digits = String(Math.trunc(Number(amount)));
  return 'KES ' + digits.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}

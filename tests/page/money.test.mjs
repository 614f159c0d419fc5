// Amounts of money: what is read as a whole number of shillings, what is refused and
// why, and how an amount is said back.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const { readAmount, moneyText, AMOUNT_MAX, AMOUNT_TEXT } = await import(
  new URL('../../web/rules/money.js', import.meta.url).href
);

test('an amount is whole digits, grouped or not, with or without a currency word', () => {
  for (const [typed, amount] of [
    ['2000', 2000],
    ['2,000', 2000],
    ['KES 2,000', 2000],
    ['kes2000', 2000],
    ['Ksh 2 000', 2000],
    ['Kshs. 2,000', 2000],
    ['2,000 KES', 2000],
    ['2000 ksh', 2000],
    ['2000/=', 2000],
    ['1,234,567', 1234567],
  ]) {
    assert.deepEqual(readAmount(typed), { amount }, JSON.stringify(typed));
  }
});

test('anything else is refused, never read in part', () => {
  for (const [typed, why] of [
    ['2OOO', 'digits'], // letters O, not zeros
    ['2,OOO', 'digits'],
    ['l500', 'digits'], // a letter l
    ['2000 shillings', 'digits'],
    ['USD 2000', 'digits'],
    ['KES KES 2000', 'digits'],
    ['2000 KES 5', 'digits'],
    ['2,00', 'digits'],
    ['20,00,000', 'digits'],
    ['2000!', 'digits'],
    ['$2000', 'digits'],
    ['1e3', 'digits'],
    ['0x10', 'digits'],
    ['2000.50', 'cents'],
    ['-2000', 'low'],
    ['0', 'low'],
    [String(AMOUNT_MAX * 10), 'high'],
  ]) {
    assert.deepEqual(readAmount(typed), { error: AMOUNT_TEXT[why] }, JSON.stringify(typed));
  }
});

test('an amount is said back with its currency and groups of three', () => {
  for (const [amount, text] of [
    [1, 'KES 1'],
    [999, 'KES 999'],
    [2000, 'KES 2,000'],
    [1234567, 'KES 1,234,567'],
  ]) {
    assert.equal(moneyText(amount), text);
  }
});

import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render } from '@testing-library/react';
import { Modal } from './modal.jsx';

afterEach(cleanup);

describe('the backdrop of a dialog', () => {
  const overlay = () => document.querySelector('.modal-overlay');
  const inside = () => document.querySelector('.modal p');

  // Each case: where the press began (with its click count) and where the click landed.
  it.each([
    ['a press of its own on the backdrop', () => overlay(), 1, true],
    ['the second press of a double click', () => overlay(), 2, false],
    ['a press begun inside the dialog, let go outside', () => inside(), 1, false],
    ['a click with no press on the page since the dialog opened', null, 0, false],
  ])('%s → closes: %s', (_, pressed, detail, closes) => {
    const onCancel = vi.fn();
    render(
      <Modal className="test" labelledBy="t" onCancel={onCancel}>
        <p>inside</p>
        <button className="modal-cancel">Cancel</button>
      </Modal>,
    );
    if (pressed) fireEvent.mouseDown(pressed(), { detail });
    fireEvent.click(overlay(), { detail });
    expect(onCancel).toHaveBeenCalledTimes(closes ? 1 : 0);
  });
});

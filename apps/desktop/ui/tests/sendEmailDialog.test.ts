import { afterEach, beforeEach, describe, expect, test } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import SendEmailDialog from '../src/components/SendEmailDialog.vue'
import { splitAddresses, type EmailDraft } from '../src/email'
import { toasts } from '../src/toast'
import { backendError, installFakeBridge } from './fakeBridge'

// happy-dom's dialog element lacks the modal methods.
beforeEach(() => {
  HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
    this.setAttribute('open', '')
  }
  HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) {
    this.removeAttribute('open')
  }
  toasts.splice(0)
})
afterEach(() => document.body.replaceChildren())

function draft(documentId: string, others: string[] = []): EmailDraft {
  return {
    job_id: 'j-1',
    to: ['anna@example.org'],
    subject: `Betreff ${documentId}`,
    body: 'Guten Tag',
    attachment: { id: documentId, file_name: `${documentId}.pdf`, title: `Dokument ${documentId}` },
    other_documents: others.map((id) => ({ id, file_name: `${id}.pdf`, title: `Dokument ${id}` })),
  }
}

describe('splitting addresses', () => {
  test.each([
    ['a@x.de, b@x.de;c@x.de\nd@x.de', ['a@x.de', 'b@x.de', 'c@x.de', 'd@x.de']],
    ['a@x.de;b@x.de', ['a@x.de', 'b@x.de']],
    [' a@x.de , ,; ', ['a@x.de']],
    ['', []],
  ])('%j gives %j', (text, addresses) => {
    expect(splitAddresses(text)).toEqual(addresses)
  })
})

describe('SendEmailDialog', () => {
  test('a failed send shows the field error and a retry sends the same opId with the ticked documents', async () => {
    let fail = true
    const fake = installFakeBridge({
      prepare_email: (args) => draft(args.documentId as string, ['d-2', 'd-3']),
      send_email: () => {
        if (fail) throw backendError('validation', 'invalid', '', [{ field: 'to', code: 'invalid' }])
        return {}
      },
    })
    const wrapper = mount(SendEmailDialog, { props: { documentId: 'd-1' }, attachTo: document.body })
    await flushPromises()
    expect((wrapper.find('input[name="to"]').element as HTMLInputElement).value).toBe('anna@example.org')
    await wrapper.find('input[name="to"]').setValue('anna@example.org; bert@example.org,')
    const boxes = wrapper.findAll('[data-section="more-attachments"] input[type="checkbox"]')
    await boxes[1].setValue(true)
    await boxes[0].setValue(true)
    await wrapper.find('form').trigger('submit')
    await flushPromises()
    expect(wrapper.find('.field-error').text()).toBe('Ungültige Eingabe')
    fail = false
    await wrapper.find('form').trigger('submit')
    await flushPromises()
    const sends = fake.calls.filter((c) => c.command === 'send_email').map((c) => c.args)
    expect(sends).toHaveLength(2)
    expect(sends[1].opId).toBe(sends[0].opId)
    expect(sends[1].input).toEqual({
      job_id: 'j-1',
      document_ids: ['d-1', 'd-3', 'd-2'],
      to: ['anna@example.org', 'bert@example.org'],
      cc: [],
      subject: 'Betreff d-1',
      body: 'Guten Tag',
    })
    expect(toasts.map((toast) => toast.text)).toEqual(['E-Mail an anna@example.org, bert@example.org gesendet'])
    expect(wrapper.emitted('sent')).toHaveLength(1)
  })

  test('another document prepares the message again and discards ticks and typed texts', async () => {
    installFakeBridge({ prepare_email: (args) => draft(args.documentId as string, args.documentId === 'd-1' ? ['d-2'] : []) })
    const wrapper = mount(SendEmailDialog, { props: { documentId: 'd-1' }, attachTo: document.body })
    await flushPromises()
    await wrapper.find('input[name="subject"]').setValue('Geändert')
    await wrapper.find('[data-section="more-attachments"] input[type="checkbox"]').setValue(true)
    await wrapper.setProps({ documentId: 'd-9' })
    await flushPromises()
    expect((wrapper.find('input[name="subject"]').element as HTMLInputElement).value).toBe('Betreff d-9')
    expect(wrapper.find('[data-section="more-attachments"]').exists()).toBe(false)
    expect(wrapper.find('[data-attachment="main"]').text()).toContain('Dokument d-9')
  })
})
